/*
 * Keeps sign-in links and editing sessions in the store's SQLite tables. IssueLink records a
 * single-use token, and Redeem trades it for a session key. Open, AddTab, Send and DocumentFile
 * first resolve that key to its envelope through EnvelopeOf. Database work runs under
 * store_.Lock(), while reading document files to count pages and sending run after the lock is
 * released. AddTab checks its arguments against the view Open builds, then appends one SignHere
 * tab and its fields in a transaction.
 */
#include "service-sim/editing.h"

#include <cmath>

#include "service-sim/envelopestore.h"
#include "service-sim/lifecycle.h"
#include "service-sim/randomtext.h"
#include "service-sim/signedpdf.h"

namespace sim {
namespace {

// Open leaves carbon-copy recipients out of the signers, so AddTab refuses them.
constexpr const char* kCarbonCopy = "CarbonCopy";
constexpr double kMaxCoordinate = 14400;  // the largest page PDF allows, in points

// "%g" keeps six significant digits: 72.5 gives "72.5", 123.4567 gives "123.457", and a tiny value
// like 0.00001 gives "1e-05".
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

std::string EnvelopeEditing::IssueLink(std::string_view envelopeId, int64_t now) {
  // The token is stored unused, expiring kLinkSeconds (300) after `now`.
  const std::string token = RandomHex(24);
  auto lock = store_.Lock();
  Statement(store_.Handle(), "INSERT INTO edit_links (token, envelope_id, expires, used) VALUES (?1, ?2, ?3, 0)")
      .Bind(1, token).Bind(2, envelopeId).Bind(3, now + kLinkSeconds).Run();
  return token;
}

EnvelopeEditing::Redeemed EnvelopeEditing::Redeem(std::string_view token, int64_t now) {
  auto lock = store_.Lock();
  sqlite3* db = store_.Handle();
  Statement s(db, "SELECT envelope_id, expires, used FROM edit_links WHERE token = ?1");
  // The checks run in this order, so a link that is both used and expired reports that it was
  // used.
  if (!s.Bind(1, token).Step()) return {{}, "This sign-in link is not known."};
  if (s.Int(2) != 0) return {{}, "This sign-in link was used already; ask for a new one."};
  // Expiry is exclusive of the stored second: a link issued at 1000 expires at 1300, redeems at
  // 1300 and fails at 1301.
  if (s.Int(1) < now) return {{}, "This sign-in link has expired; ask for a new one."};
  const std::string envelopeId = s.Text(0);
  const std::string key = RandomHex(24);
  // Marking the link used and creating the session form one transaction, so a link is never spent
  // without a session being recorded.
  Transaction t(db);
  Statement(db, "UPDATE edit_links SET used = 1 WHERE token = ?1").Bind(1, token).Run();
  Statement(db, "INSERT INTO edit_sessions (session_key, envelope_id, expires) VALUES (?1, ?2, ?3)")
      .Bind(1, key).Bind(2, envelopeId).Bind(3, now + kSessionSeconds).Run();
  t.Commit();
  return {key, {}};
}

// Takes no lock itself; every caller holds store_.Lock(). A session stays live through its
// `expires` second (`>=`).
std::string EnvelopeEditing::EnvelopeOf(std::string_view sessionKey, int64_t now) {
  Statement s(store_.Handle(), "SELECT envelope_id FROM edit_sessions WHERE session_key = ?1 AND expires >= ?2");
  return s.Bind(1, sessionKey).Bind(2, now).Step() ? s.Text(0) : std::string();
}

std::optional<EditView> EnvelopeEditing::Open(std::string_view sessionKey, int64_t now) {
  EditView view;
  {
    auto lock = store_.Lock();
    sqlite3* db = store_.Handle();
    view.envelopeId = EnvelopeOf(sessionKey, now);
    // An unknown or expired session gives an empty id, hence nothing.
    if (view.envelopeId.empty()) return std::nullopt;
    Statement e(db, "SELECT subject, status FROM envelopes WHERE envelope_id = ?1");
    if (!e.Bind(1, view.envelopeId).Step()) return std::nullopt;
    view.subject = e.Text(0);
    view.status = e.Text(1);
    Statement r(db,
                "SELECT recipient_id, user_name, email, type FROM envelope_recipients WHERE envelope_id = ?1"
                " ORDER BY position");
    r.Bind(1, view.envelopeId);
    while (r.Step())
      if (r.Text(3) != kCarbonCopy) view.recipients.push_back({r.Text(0), r.Text(1), r.Text(2), r.Text(3)});
    Statement d(db, "SELECT position, document_id, name FROM envelope_documents WHERE envelope_id = ?1 ORDER BY position");
    d.Bind(1, view.envelopeId);
    while (d.Step()) view.documents.push_back({d.Int(0), d.Text(1), d.Text(2), 0});
    // The inner join on document id and template sequence drops any tab whose document row does
    // not match. Page and coordinates come from the tab's named fields.
    Statement t(db,
                "SELECT t.recipient_id, t.type, d.name,"
                " (SELECT value FROM envelope_tab_fields f WHERE f.envelope_id = t.envelope_id AND f.tab = t.position"
                "   AND f.name = 'PageNumber'),"
                " (SELECT value FROM envelope_tab_fields f WHERE f.envelope_id = t.envelope_id AND f.tab = t.position"
                "   AND f.name = 'XPosition'),"
                " (SELECT value FROM envelope_tab_fields f WHERE f.envelope_id = t.envelope_id AND f.tab = t.position"
                "   AND f.name = 'YPosition')"
                " FROM envelope_tabs t JOIN envelope_documents d ON d.envelope_id = t.envelope_id"
                "   AND d.document_id = t.document_id AND d.template_sequence = t.template_sequence"
                " WHERE t.envelope_id = ?1 ORDER BY t.position");
    t.Bind(1, view.envelopeId);
    while (t.Step()) view.tabs.push_back({t.Text(0), t.Text(1), t.Text(2), t.Text(3), t.Text(4), t.Text(5)});
  }
  // Counting pages reads the files: outside the lock.
  for (EditView::Document& doc : view.documents)
    if (const auto file = EnvelopeStore(store_, dataDir_).DocumentFile(view.envelopeId, doc.index))
      doc.pages = PdfPageCount(*file);
  return view;
}

std::string EnvelopeEditing::AddTab(std::string_view sessionKey, std::string_view recipientId, int64_t documentIndex,
                                    int64_t page, double x, double y, int64_t now) {
  const std::optional<EditView> view = Open(sessionKey, now);
  if (!view) return "This editing session is over; open a new sign-in link.";
  if (view->status != "Created") return "The envelope is " + view->status + ": its tabs cannot change any more.";
  bool signer = false;
  for (const auto& r : view->recipients) signer = signer || r.recipientId == recipientId;
  if (!signer) return "Choose one of the envelope's signers.";
  const EditView::Document* doc = nullptr;
  for (const auto& d : view->documents)
    if (d.index == documentIndex) doc = &d;
  if (!doc) return "Choose one of the envelope's documents.";
  if (doc->pages == 0) return "\"" + doc->name + "\" is not a PDF: a tab cannot be placed on it.";
  // For a 3-page document, pages 1 to 3 are accepted and 4 is refused.
  if (page < 1 || page > doc->pages)
    return "\"" + doc->name + "\" has " + std::to_string(doc->pages) + " page(s): choose one of them.";
  // isfinite comes first because NaN fails every comparison and would otherwise pass the range
  // checks.
  if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || y < 0 || x > kMaxCoordinate || y > kMaxCoordinate)
    return "The position is in points from the page's top-left corner, 0 to 14400.";

  auto lock = store_.Lock();
  sqlite3* db = store_.Handle();
  // The tab must carry its document's template sequence, or Open's join would not find it.
  Statement d(db, "SELECT template_sequence FROM envelope_documents WHERE envelope_id = ?1 AND position = ?2");
  d.Bind(1, view->envelopeId).Bind(2, documentIndex).Step();
  const int64_t templateSequence = d.Int(0);
  // The new tab goes after the highest position, or at 0 when there is none: with tabs 0, 1 and 4
  // it gets 5.
  Statement next(db, "SELECT COALESCE(MAX(position) + 1, 0) FROM envelope_tabs WHERE envelope_id = ?1");
  next.Bind(1, view->envelopeId).Step();
  const int64_t position = next.Int(0);
  // These fields are stored with positions 0 to 5 in this order. Open reads PageNumber, XPosition
  // and YPosition back from them.
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"DocumentID", doc->id}, {"RecipientID", std::string(recipientId)}, {"PageNumber", std::to_string(page)},
      {"XPosition", Number(x)}, {"YPosition", Number(y)}, {"Type", "SignHere"}};
  Transaction t(db);
  Statement(db,
            "INSERT INTO envelope_tabs (envelope_id, position, template_sequence, recipient_id, type, document_id)"
            " VALUES (?1, ?2, ?3, ?4, 'SignHere', ?5)")
      .Bind(1, view->envelopeId).Bind(2, position).Bind(3, templateSequence).Bind(4, recipientId).Bind(5, doc->id)
      .Run();
  for (std::size_t f = 0; f < fields.size(); ++f)
    Statement(db, "INSERT INTO envelope_tab_fields (envelope_id, tab, position, name, value) VALUES (?1, ?2, ?3, ?4, ?5)")
        .Bind(1, view->envelopeId).Bind(2, position).Bind(3, static_cast<int64_t>(f))
        .Bind(4, fields[f].first).Bind(5, fields[f].second)
        .Run();
  t.Commit();
  return {};
}

// Only the session is checked here; EnvelopeLife::Send decides whether the envelope can be sent
// and returns its reason when not.
std::string EnvelopeEditing::Send(std::string_view sessionKey, int64_t now) {
  std::string envelopeId;
  {
    auto lock = store_.Lock();
    envelopeId = EnvelopeOf(sessionKey, now);
  }
  if (envelopeId.empty()) return "This editing session is over; open a new sign-in link.";
  return EnvelopeLife(store_, dataDir_).Send(envelopeId);
}

std::optional<std::filesystem::path> EnvelopeEditing::DocumentFile(std::string_view sessionKey, int64_t index,
                                                                   int64_t now) {
  std::string envelopeId;
  {
    auto lock = store_.Lock();
    envelopeId = EnvelopeOf(sessionKey, now);
  }
  if (envelopeId.empty()) return std::nullopt;
  // The index is not checked here; EnvelopeStore answers for an unknown one.
  return EnvelopeStore(store_, dataDir_).DocumentFile(envelopeId, index);
}

}  // namespace sim
