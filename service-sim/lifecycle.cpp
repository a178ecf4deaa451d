/*
 * Moves envelopes and their recipients through their statuses in the store, driven by signing
 * links (tokens), the control interface and API calls. Every public method but Begin takes the
 * store's lock and reads recipients through PartiesIn; those that change something do it inside
 * one transaction, and Begin and Advance run inside a caller's transaction. Advance decides whose
 * turn comes next after a send or a signature. When it reports completion, the signed PDF is built
 * only after the store's lock has been released, under its own lock.
 */
#include "service-sim/lifecycle.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "service-sim/journal.h"
#include "service-sim/randomtext.h"
#include "service-sim/signedpdf.h"

namespace sim {
namespace {

// The recipient type that never signs: it is mailed with the first round and completed together
// with the envelope.
constexpr const char* kCarbonCopy = "CarbonCopy";

// Reads a routing order as a decimal number; empty text, trailing characters or a value under 1
// all count as 1. For example "3" gives 3, while "2a", "" and "0" each give 1.
int64_t Order(const std::string& routingOrder) {
  char* end = nullptr;
  const long long n = std::strtoll(routingOrder.c_str(), &end, 10);
  return routingOrder.empty() || *end != '\0' || n < 1 ? 1 : n;
}

// A recipient that completed or declined no longer holds up its routing round.
bool Acted(const std::string& status) { return status == "Completed" || status == "Declined"; }
// Recipients act only while the envelope is out.
bool Underway(const std::string& envelopeStatus) { return envelopeStatus == "Sent" || envelopeStatus == "Delivered"; }

// One row per recipient with its signing link and times; the join on position pairs each recipient
// with the envelope_signing row Begin made for it, and columns 0 to 11 come in SigningParty's
// field order.
constexpr const char* kPartiesSql =
    "SELECT r.recipient_id, r.user_name, r.email, r.type, r.routing_order, r.status, r.decline_reason,"
    " s.token, s.mailed, s.delivered, s.signed, s.declined, r.position"
    " FROM envelope_recipients r JOIN envelope_signing s ON s.envelope_id = r.envelope_id AND s.position = r.position"
    " WHERE r.envelope_id = ?1 ORDER BY r.position";

// The twelve columns map one for one, in order, onto SigningParty's twelve fields, with signed_
// taken from column 10.
SigningParty PartyFrom(const Statement& s) {
  return {s.Text(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4), s.Text(5), s.Text(6),
          s.Text(7), s.Text(8), s.Text(9), s.Text(10), s.Text(11)};
}

// Recipients of the envelope in position order; empty for an unknown envelope.
std::vector<SigningParty> PartiesIn(sqlite3* db, std::string_view envelopeId) {
  Statement s(db, kPartiesSql);
  s.Bind(1, envelopeId);
  std::vector<SigningParty> out;
  while (s.Step()) out.push_back(PartyFrom(s));
  return out;
}

// Sets the envelope's status and its last-change time. When `column` is given, it also stamps that
// envelope_life column (such as "completed") with the same time; the column name is pasted into
// the SQL text, and callers here pass only fixed names.
void SetEnvelopeStatus(sqlite3* db, std::string_view envelopeId, const std::string& status, const std::string& time,
                       const char* column = nullptr) {
  Statement(db, "UPDATE envelopes SET status = ?2 WHERE envelope_id = ?1").Bind(1, envelopeId).Bind(2, status).Run();
  Statement(db, "UPDATE envelope_life SET changed = ?2 WHERE envelope_id = ?1").Bind(1, envelopeId).Bind(2, time).Run();
  if (column)
    Statement(db, std::string("UPDATE envelope_life SET ") + column + " = ?2 WHERE envelope_id = ?1")
        .Bind(1, envelopeId).Bind(2, time).Run();
}

// The recipient is found by its recipient id within the envelope.
void SetPartyStatus(sqlite3* db, std::string_view envelopeId, const std::string& recipientId, const std::string& status) {
  Statement(db, "UPDATE envelope_recipients SET status = ?3 WHERE envelope_id = ?1 AND recipient_id = ?2")
      .Bind(1, envelopeId).Bind(2, recipientId).Bind(3, status).Run();
}

// Stamps one time column of the recipient that owns `token`; as in SetEnvelopeStatus, the column
// name goes into the SQL text.
void SetPartyTime(sqlite3* db, std::string_view token, const char* column, const std::string& time) {
  Statement(db, std::string("UPDATE envelope_signing SET ") + column + " = ?2 WHERE token = ?1")
      .Bind(1, token).Bind(2, time).Run();
}

// The envelope id and status behind a token, or nothing.
std::optional<std::pair<std::string, std::string>> EnvelopeOfToken(sqlite3* db, std::string_view token) {
  Statement s(db,
              "SELECT e.envelope_id, e.status FROM envelope_signing s JOIN envelopes e ON e.envelope_id = s.envelope_id"
              " WHERE s.token = ?1");
  if (!s.Bind(1, token).Step()) return std::nullopt;
  return std::make_pair(s.Text(0), s.Text(1));
}

// Scans the envelope's parties for the token, so the result carries the same fields PartiesIn
// gives.
std::optional<SigningParty> PartyOfToken(sqlite3* db, const std::string& envelopeId, std::string_view token) {
  for (SigningParty& p : PartiesIn(db, envelopeId))
    if (p.token == token) return p;
  return std::nullopt;
}

}  // namespace

// Gives each recipient a 48-character hex signing link (24 random bytes) and the envelope an
// envelope_life row, then sets every recipient to Created. For a sent envelope, carbon copies are
// mailed at once and Advance mails the lowest routing round; a sent envelope with no signers
// completes right here.
void EnvelopeLife::Begin(sqlite3* db, const std::string& envelopeId, bool sent, const std::string& time) {
  Statement positions(db, "SELECT position, type FROM envelope_recipients WHERE envelope_id = ?1 ORDER BY position");
  positions.Bind(1, envelopeId);
  while (positions.Step()) {
    // One envelope_signing row per recipient position; PartiesIn depends on it, since its inner
    // join drops any recipient without one.
    Statement(db, "INSERT INTO envelope_signing (envelope_id, position, token) VALUES (?1, ?2, ?3)")
        .Bind(1, envelopeId).Bind(2, positions.Int(0)).Bind(3, RandomHex(24)).Run();
  }
  Statement(db, "INSERT INTO envelope_life (envelope_id, changed) VALUES (?1, ?2)").Bind(1, envelopeId).Bind(2, time).Run();
  // Everybody waits for a turn; a sent envelope starts the first round at once.
  Statement(db, "UPDATE envelope_recipients SET status = 'Created' WHERE envelope_id = ?1").Bind(1, envelopeId).Run();
  if (!sent) return;
  // Carbon copies do not wait for a routing round: they are mailed together with the first round.
  for (const SigningParty& p : PartiesIn(db, envelopeId)) {
    if (p.type != kCarbonCopy) continue;
    SetPartyStatus(db, envelopeId, p.recipientId, "Sent");
    SetPartyTime(db, p.token, "mailed", time);
  }
  Advance(db, envelopeId, time);
}

// Finds the lowest routing order among signers that have neither signed nor declined. Example:
// signers with orders 1 (Completed), 2 (Sent) and 3 (Created) give round 2, so nothing new is
// mailed until the order-2 signer acts; once it completes, the next call gives round 3 and mails
// that signer.
bool EnvelopeLife::Advance(sqlite3* db, const std::string& envelopeId, const std::string& time) {
  const std::vector<SigningParty> parties = PartiesIn(db, envelopeId);
  int64_t round = INT64_MAX;
  for (const SigningParty& p : parties)
    if (p.type != kCarbonCopy && !Acted(p.status)) round = std::min(round, Order(p.routingOrder));
  // No signer is left to act, so the carbon copies and the envelope complete together; returning
  // true tells the caller the envelope completed.
  if (round == INT64_MAX) {
    for (const SigningParty& p : parties)
      if (p.type == kCarbonCopy) SetPartyStatus(db, envelopeId, p.recipientId, "Completed");
    SetEnvelopeStatus(db, envelopeId, "Completed", time, "completed");
    return true;
  }
  // Only Created signers of the current round are mailed, so recipients already Sent or Delivered
  // in that round keep their status and mail time when Advance runs again.
  for (const SigningParty& p : parties) {
    if (p.type == kCarbonCopy || p.status != "Created" || Order(p.routingOrder) != round) continue;
    SetPartyStatus(db, envelopeId, p.recipientId, "Sent");
    SetPartyTime(db, p.token, "mailed", time);
  }
  return false;
}

// The envelope's last change comes from envelope_life, or its creation time when no such row
// exists (LEFT JOIN with COALESCE).
std::optional<EnvelopeState> EnvelopeLife::State(std::string_view envelopeId) {
  auto lock = store_.Lock();
  sqlite3* db = store_.Handle();
  Statement s(db,
              "SELECT e.envelope_id, e.account_id, e.status, COALESCE(l.changed, e.created) FROM envelopes e"
              " LEFT JOIN envelope_life l ON l.envelope_id = e.envelope_id WHERE e.envelope_id = ?1");
  if (!s.Bind(1, envelopeId).Step()) return std::nullopt;
  return EnvelopeState{s.Text(0), s.Text(1), s.Text(2), s.Text(3), PartiesIn(db, envelopeId)};
}

std::vector<SigningParty> EnvelopeLife::Parties(std::string_view envelopeId) {
  auto lock = store_.Lock();
  return PartiesIn(store_.Handle(), envelopeId);
}

// Rebuilds the mails from the recorded mail times: each envelope_signing row with a mail time
// yields the recipients mailed at that time, newest first.
std::vector<EnvelopeLife::Mail> EnvelopeLife::Outbox() {
  auto lock = store_.Lock();
  sqlite3* db = store_.Handle();
  Statement s(db,
              "SELECT e.envelope_id, e.subject, s.mailed FROM envelope_signing s"
              " JOIN envelopes e ON e.envelope_id = s.envelope_id WHERE s.mailed IS NOT NULL"
              " ORDER BY s.mailed DESC, e.seq DESC, s.position");
  std::vector<Mail> mails;
  while (s.Step()) {
    const std::string envelopeId = s.Text(0), mailed = s.Text(2);
    // The envelope's parties are read again and matched on the mail time. The none_of check keeps
    // one mail per signing link, because every row of the same envelope meets the same recipients
    // again.
    for (const SigningParty& p : PartiesIn(db, envelopeId))
      if (p.mailed == mailed &&
          std::none_of(mails.begin(), mails.end(), [&](const Mail& m) { return m.party.token == p.token; }))
        mails.push_back({envelopeId, s.Text(1), mailed, p});
  }
  return mails;
}

// A Sent recipient that opens its link while the envelope is out becomes Delivered, and such an
// opening also moves a Sent envelope to Delivered.
std::optional<SigningView> EnvelopeLife::Open(std::string_view token) {
  auto lock = store_.Lock();
  sqlite3* db = store_.Handle();
  const auto envelope = EnvelopeOfToken(db, token);
  if (!envelope) return std::nullopt;
  const auto& [envelopeId, status] = *envelope;
  std::optional<SigningParty> party = PartyOfToken(db, envelopeId, token);
  if (!party) return std::nullopt;
  if (Underway(status) && party->status == "Sent") {
    const std::string now = UtcNowText();
    Transaction t(db);
    SetPartyStatus(db, envelopeId, party->recipientId, "Delivered");
    SetPartyTime(db, token, "delivered", now);
    if (status == "Sent") SetEnvelopeStatus(db, envelopeId, "Delivered", now, "delivered");
    t.Commit();
    // Read again so view.party carries the new status and delivered time.
    party = PartyOfToken(db, envelopeId, token);
  }
  SigningView view;
  Statement e(db, "SELECT envelope_id, subject, email_blurb, status FROM envelopes WHERE envelope_id = ?1");
  e.Bind(1, envelopeId).Step();
  view.envelopeId = e.Text(0);
  view.subject = e.Text(1);
  view.emailBlurb = e.Text(2);
  view.envelopeStatus = e.Text(3);
  view.party = *party;
  // Only a signer whose turn has come (Sent or Delivered) on an envelope still out may sign or
  // decline; Created means its round has not come yet.
  view.canAct = Underway(view.envelopeStatus) && party->type != kCarbonCopy &&
                (party->status == "Sent" || party->status == "Delivered");
  Statement d(db, "SELECT position, name FROM envelope_documents WHERE envelope_id = ?1 ORDER BY position");
  d.Bind(1, envelopeId);
  while (d.Step()) view.documents.emplace_back(d.Int(0), d.Text(1));
  return view;
}

// Checks run in order, and the first that fails returns its message. On success the signer is
// Completed and Advance may complete the envelope; the signed PDF is then built after the block
// ends, so the store's lock is already released and BuildSignedPdf takes its own locks.
std::string EnvelopeLife::Sign(std::string_view token) {
  bool completed = false;
  std::string envelopeId;
  {
    auto lock = store_.Lock();
    sqlite3* db = store_.Handle();
    const auto envelope = EnvelopeOfToken(db, token);
    if (!envelope) return "There is no such signing link.";
    envelopeId = envelope->first;
    const std::optional<SigningParty> party = PartyOfToken(db, envelopeId, token);
    if (!Underway(envelope->second)) return "The envelope is " + envelope->second + ": nothing can be signed any more.";
    if (party->type == kCarbonCopy) return "A carbon copy has nothing to sign.";
    if (Acted(party->status)) return "You have already " + std::string(party->status == "Declined" ? "declined" : "signed") + ".";
    if (party->status == "Created") return "It is not your turn yet: the recipients before you sign first.";
    const std::string now = UtcNowText();
    Transaction t(db);
    SetPartyStatus(db, envelopeId, party->recipientId, "Completed");
    SetPartyTime(db, token, "signed", now);
    // Signing without opening the page first still records a delivery time, equal to the signing
    // time.
    if (party->delivered.empty()) SetPartyTime(db, token, "delivered", now);
    completed = Advance(db, envelopeId, now);
    t.Commit();
  }
  if (completed) BuildSignedPdf(envelopeId);
  return {};
}

// A decline ends the whole envelope at once: unlike Sign, it does not call Advance, and no signed
// PDF is built.
std::string EnvelopeLife::Decline(std::string_view token, std::string_view reason) {
  auto lock = store_.Lock();
  sqlite3* db = store_.Handle();
  const auto envelope = EnvelopeOfToken(db, token);
  if (!envelope) return "There is no such signing link.";
  const std::string& envelopeId = envelope->first;
  const std::optional<SigningParty> party = PartyOfToken(db, envelopeId, token);
  if (!Underway(envelope->second)) return "The envelope is " + envelope->second + ": it cannot be declined any more.";
  if (party->type == kCarbonCopy) return "A carbon copy has nothing to decline.";
  if (Acted(party->status)) return "You have already acted on this envelope.";
  if (party->status == "Created") return "It is not your turn yet.";
  const std::string now = UtcNowText();
  Transaction t(db);
  SetPartyStatus(db, envelopeId, party->recipientId, "Declined");
  // The reason is stored on the recipient row, where PartiesIn returns it as declineReason.
  Statement(db, "UPDATE envelope_recipients SET decline_reason = ?3 WHERE envelope_id = ?1 AND recipient_id = ?2")
      .Bind(1, envelopeId).Bind(2, party->recipientId).Bind(3, reason).Run();
  SetPartyTime(db, token, "declined", now);
  SetEnvelopeStatus(db, envelopeId, "Declined", now, "declined");
  t.Commit();
  return {};
}

// Only an envelope that is Created, Sent or Delivered can be voided; the three ended statuses are
// refused with a message.
std::string EnvelopeLife::Void(std::string_view envelopeId, std::string_view reason) {
  auto lock = store_.Lock();
  sqlite3* db = store_.Handle();
  Statement s(db, "SELECT status FROM envelopes WHERE envelope_id = ?1");
  if (!s.Bind(1, envelopeId).Step()) return "There is no envelope " + std::string(envelopeId) + ".";
  const std::string status = s.Text(0);
  if (status == "Completed" || status == "Declined" || status == "Voided")
    return "The envelope is " + status + ": it cannot be voided.";
  const std::string now = UtcNowText();
  Transaction t(db);
  SetEnvelopeStatus(db, envelopeId, "Voided", now, "voided");
  // The reason goes into envelope_life, next to the voided time that SetEnvelopeStatus just wrote.
  Statement(db, "UPDATE envelope_life SET void_reason = ?2 WHERE envelope_id = ?1").Bind(1, envelopeId).Bind(2, reason).Run();
  t.Commit();
  return {};
}

// Sets the status and sent time, mails the carbon copies and lets Advance mail the first round,
// all in one transaction. As in Sign, the PDF of an envelope that completes at once (it has no
// signers) is built only after the lock is released.
std::string EnvelopeLife::Send(std::string_view envelopeId) {
  bool completed = false;
  {
    auto lock = store_.Lock();
    sqlite3* db = store_.Handle();
    Statement s(db, "SELECT status FROM envelopes WHERE envelope_id = ?1");
    if (!s.Bind(1, envelopeId).Step()) return "There is no envelope " + std::string(envelopeId) + ".";
    if (s.Text(0) != "Created") return "The envelope is " + s.Text(0) + ": only a created envelope can be sent.";
    const std::string now = UtcNowText();
    Transaction t(db);
    Statement(db, "UPDATE envelopes SET status = 'Sent', sent = ?2 WHERE envelope_id = ?1")
        .Bind(1, envelopeId).Bind(2, now).Run();
    for (const SigningParty& p : PartiesIn(db, envelopeId)) {
      if (p.type != kCarbonCopy) continue;
      SetPartyStatus(db, envelopeId, p.recipientId, "Sent");
      SetPartyTime(db, p.token, "mailed", now);
    }
    completed = Advance(db, std::string(envelopeId), now);
    t.Commit();
  }
  if (completed) BuildSignedPdf(std::string(envelopeId));
  return {};
}

// Checks the status under the store's lock and releases it before BuildSignedPdf, which takes that
// lock again itself.
std::optional<std::filesystem::path> EnvelopeLife::SignedPdf(std::string_view envelopeId) {
  {
    auto lock = store_.Lock();
    Statement s(store_.Handle(), "SELECT status FROM envelopes WHERE envelope_id = ?1");
    if (!s.Bind(1, envelopeId).Step() || s.Text(0) != "Completed") return std::nullopt;
  }
  return BuildSignedPdf(std::string(envelopeId));
}

// Made once: under its own lock, a second request finds the first one's file.
std::filesystem::path EnvelopeLife::BuildSignedPdf(const std::string& envelopeId) {
  // The file sits in the envelope's own folder under the data directory, next to the document
  // files that the rows name.
  const std::filesystem::path folder = dataDir_ / "envelopes" / envelopeId;
  const std::filesystem::path file = folder / "signed.pdf";
  // Held for the whole build, including the write; the store's lock is taken inside it only while
  // the rows are read.
  auto making = store_.SignedPdfLock();
  if (std::filesystem::exists(file)) return file;
  SignedPdfSource source;
  {
    auto lock = store_.Lock();
    sqlite3* db = store_.Handle();
    Statement e(db,
                "SELECT e.envelope_id, e.subject, e.sender_email, COALESCE(l.completed, '') FROM envelopes e"
                " LEFT JOIN envelope_life l ON l.envelope_id = e.envelope_id WHERE e.envelope_id = ?1");
    // SignedPdf reaches this only after it finds the envelope Completed; an unknown envelope
    // throws.
    if (!e.Bind(1, envelopeId).Step()) throw std::runtime_error("no envelope " + envelopeId);
    source.envelopeId = e.Text(0);
    source.subject = e.Text(1);
    source.sender = e.Text(2);
    source.completed = e.Text(3);
    Statement d(db,
                "SELECT document_id, name, file_extension, template_sequence, file FROM envelope_documents"
                " WHERE envelope_id = ?1 ORDER BY position");
    d.Bind(1, envelopeId);
    while (d.Step()) source.documents.push_back({d.Text(0), d.Text(1), d.Text(2), d.Int(3), folder / d.Text(4)});
    Statement t(db,
                "SELECT position, recipient_id, type, document_id, template_sequence FROM envelope_tabs"
                " WHERE envelope_id = ?1 ORDER BY position");
    t.Bind(1, envelopeId);
    while (t.Step()) {
      // The tab's fields and optional anchor start empty and are filled from its field rows below.
      SignedPdfSource::Tab tab{t.Text(1), t.Text(2), t.Text(3), t.Int(4), {}, std::nullopt};
      Statement f(db, "SELECT name, value FROM envelope_tab_fields WHERE envelope_id = ?1 AND tab = ?2 ORDER BY position");
      f.Bind(1, envelopeId).Bind(2, t.Int(0));
      constexpr std::string_view kAnchor = "AnchorTabItem/";
      while (f.Step()) {
        const std::string name = f.Text(0);
        // Fields named with the "AnchorTabItem/" prefix go into the anchor map with the prefix
        // removed, and the map is made on the first such field, so tab.anchor stays empty for a
        // tab without one. Example: "AnchorTabItem/AnchorString" is stored under "AnchorString".
        if (name.rfind(kAnchor, 0) == 0) {
          if (!tab.anchor) tab.anchor.emplace();
          (*tab.anchor)[name.substr(kAnchor.size())] = f.Text(1);
        } else {
          tab.fields[name] = f.Text(1);
        }
      }
      source.tabs.push_back(std::move(tab));
    }
    // A party's action time is its signing time, or its declining time when it never signed.
    for (const SigningParty& p : PartiesIn(db, envelopeId))
      source.parties.push_back({p.recipientId, p.userName, p.email, p.type, p.status,
                                p.signed_.empty() ? p.declined : p.signed_, p.declineReason});
  }
  // Written outside the store's lock but still under the PDF lock.
  WriteSignedPdf(source, file);
  return file;
}

}  // namespace sim
