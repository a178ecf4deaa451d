/*
 * Serves the sender's HTML pages for one envelope: an /auth/ link is redeemed into an editing
 * session and answered with a redirect, and /edit/<key> paths show the envelope, run its form
 * actions or send one of its files. Each handler builds a fresh EnvelopeEditing over the shared
 * store and data folder and passes it the current time, so the session key is checked again on
 * every request and nothing is kept here between requests. Handle splits method and path, Act runs
 * one form action, and Page then renders the same page with a notice.
 */
#include "service-sim/tabpages.h"

#include <cstdlib>
#include <ctime>
#include <optional>

#include "service-sim/editing.h"
#include "service-sim/signedpdf.h"
#include "service-sim/signingpages.h"

namespace sim {
namespace {

// Both prefixes are tested with rfind(prefix, 0), which can only match at position 0, and Handle
// strips them by their size.
constexpr std::string_view kAuth = "/auth/";
constexpr std::string_view kEdit = "/edit/";

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// A missing parameter and an empty one both give the empty string, which Decimal and Whole turn
// into nullopt.
std::string Find(const ParamMap& params, const std::string& name) {
  const auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

// The whole text as a number, or nothing.
std::optional<double> Decimal(const std::string& text) {
  // strtod must use up the whole text: "72.5" gives 72.5, but "72pt" stops at 'p' and gives
  // nothing; strtod itself skips leading whitespace, so " 72" is still accepted.
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (*end != '\0') return std::nullopt;
  return value;
}

// Same whole-text rule in base 10: "3" gives 3, while "3.0" and "" give nothing.
std::optional<int64_t> Whole(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (*end != '\0') return std::nullopt;
  return value;
}

std::string Option(const std::string& value, const std::string& label) {
  return "<option value=\"" + HtmlEscape(value) + "\">" + HtmlEscape(label) + "</option>";
}

// Signer choices come from every recipient, but document choices only from documents with pages >
// 0, so documents listed as "not a PDF" cannot take a tab. The option values are the recipient id
// and the document index, which are the values Act reads back. The min and step attributes only
// guide the browser; on the server, Act checks only that the fields parse as numbers before it
// calls AddTab.
std::string TabForm(const std::string& key, const EditView& view) {
  std::string signers, documents;
  for (const auto& r : view.recipients) signers += Option(r.recipientId, r.userName + " <" + r.email + ">");
  for (const auto& d : view.documents)
    if (d.pages > 0) documents += Option(std::to_string(d.index), d.name);
  return "<h2>Place a signature tab</h2>\n<form method=\"post\" action=\"/edit/" + key + "\" id=\"add-tab\">"
         "<input type=\"hidden\" name=\"action\" value=\"add_tab\">\n"
         "<label for=\"recipient\">Signer</label> <select id=\"recipient\" name=\"recipient\">" + signers +
         "</select><br>\n<label for=\"document\">Document</label> <select id=\"document\" name=\"document\">" +
         documents + "</select><br>\n"
         "<label for=\"page\">Page</label> <input id=\"page\" name=\"page\" type=\"number\" min=\"1\" value=\"1\" "
         "required><br>\n<label for=\"x\">Points from the left edge</label> <input id=\"x\" name=\"x\" "
         "type=\"number\" min=\"0\" step=\"any\" value=\"72\" required><br>\n"
         "<label for=\"y\">Points from the top edge</label> <input id=\"y\" name=\"y\" type=\"number\" min=\"0\" "
         "step=\"any\" value=\"72\" required><br>\n"
         "<button type=\"submit\" id=\"add\">Add signature tab</button></form>\n"
         "<form method=\"post\" action=\"/edit/" + key + "\"><input type=\"hidden\" name=\"action\" value=\"send\">"
         "<button type=\"submit\" id=\"send\">Send</button></form>\n";
}

}  // namespace

bool TabPages::Serves(std::string_view path) { return path.rfind(kAuth, 0) == 0 || path.rfind(kEdit, 0) == 0; }

SoapReply TabPages::Handle(const std::string& method, const std::string& path, const ParamMap& params) {
  if (path.rfind(kAuth, 0) == 0)
    return method == "GET" ? FollowLink(path.substr(kAuth.size())) : HtmlPage(405, "Not allowed", "<p>Use GET.</p>");
  // Trace: "/edit/abc/document/2" gives rest "abc/document/2", slash 3, key "abc" and tail
  // "document/2"; for "/edit/abc" no slash is found, so substr(0, npos) makes the whole rest the
  // key.
  const std::string rest = path.substr(kEdit.size());
  const auto slash = rest.find('/');
  const std::string key = rest.substr(0, slash);
  if (slash != std::string::npos) {
    const std::string tail = rest.substr(slash + 1);
    // 9 is the length of "document/", so "document/2" passes "2" on as the index text.
    if (method == "GET" && tail.rfind("document/", 0) == 0) return Document(key, tail.substr(9));
    return HtmlPage(404, "Not found", "<p>There is no such page.</p>");
  }
  if (method == "POST") return Act(key, params);
  if (method == "GET") return Page(key);
  return HtmlPage(405, "Not allowed", "<p>Use GET or POST.</p>");
}

// A non-empty problem from Redeem becomes a 403 showing that text; on success a 303 carries both a
// Location header and a plain link to the new session.
SoapReply TabPages::FollowLink(const std::string& token) {
  const EnvelopeEditing::Redeemed redeemed = EnvelopeEditing(store_, dataDir_).Redeem(token, Now());
  if (!redeemed.problem.empty())
    return HtmlPage(403, "Sign-in link", "<p id=\"notice\">" + HtmlEscape(redeemed.problem) + "</p>");
  SoapReply reply = HtmlPage(303, "Signed in", "<p><a href=\"/edit/" + redeemed.sessionKey + "\">Go on</a></p>");
  reply.headers.emplace_back("Location", "/edit/" + redeemed.sessionKey);
  return reply;
}

SoapReply TabPages::Page(const std::string& key, const std::string& notice, int status) {
  // nullopt from Open, for an unknown or ended key, gives a 404 before anything is shown.
  const std::optional<EditView> view = EnvelopeEditing(store_, dataDir_).Open(key, Now());
  if (!view) return HtmlPage(404, "Not found", "<p>This editing session is over; open a new sign-in link.</p>");
  std::string content = "<h1 id=\"subject\">" + HtmlEscape(view->subject) + "</h1>\n";
  if (!notice.empty()) content += "<p id=\"notice\"><strong>" + HtmlEscape(notice) + "</strong></p>\n";
  content += "<p>Envelope " + HtmlEscape(view->envelopeId) + ": <span id=\"envelope-status\">" +
             HtmlEscape(view->status) + "</span>.</p>\n<h2>Documents</h2>\n<ul id=\"documents\">\n";
  for (const auto& d : view->documents)
    content += "<li><a href=\"/edit/" + key + "/document/" + std::to_string(d.index) + "\">" + HtmlEscape(d.name) +
               "</a> (" + (d.pages > 0 ? std::to_string(d.pages) + " page(s)" : std::string("not a PDF")) + ")</li>\n";
  content += "</ul>\n<h2>Signature tabs</h2>\n<table id=\"tabs\"><tr><th>Signer</th><th>Document</th><th>Page</th>"
             "<th>From the left</th><th>From the top</th></tr>\n";
  for (const auto& t : view->tabs) {
    // The recipient id is shown when no recipient matches; if several recipients share the id, the
    // last one's name wins.
    std::string who = t.recipientId;
    for (const auto& r : view->recipients)
      if (r.recipientId == t.recipientId) who = r.userName;
    content += "<tr><td>" + HtmlEscape(who) + "</td><td>" + HtmlEscape(t.documentName) + "</td><td>" +
               HtmlEscape(t.page) + "</td><td>" + HtmlEscape(t.x) + "</td><td>" + HtmlEscape(t.y) + "</td></tr>\n";
  }
  content += "</table>\n";
  // Only the exact status "Created" shows the forms; any other status shows the sent notice
  // instead.
  if (view->status == "Created")
    content += TabForm(key, *view);
  else
    content += "<p id=\"done\">The envelope has been sent; its tabs cannot change any more.</p>\n";
  return HtmlPage(status, view->subject, content);
}

SoapReply TabPages::Act(const std::string& key, const ParamMap& params) {
  EnvelopeEditing editing(store_, dataDir_);
  const std::string action = Find(params, "action");
  std::string problem;
  if (action == "add_tab") {
    const auto document = Whole(Find(params, "document"));
    const auto page = Whole(Find(params, "page"));
    const auto x = Decimal(Find(params, "x")), y = Decimal(Find(params, "y"));
    // If any of the four fields fails to parse, AddTab is not called and this message is shown
    // instead.
    if (!document || !page || !x || !y)
      problem = "Give the document, the page and the position as numbers.";
    else
      problem = editing.AddTab(key, Find(params, "recipient"), *document, *page, *x, *y, Now());
  } else if (action == "send") {
    problem = editing.Send(key, Now());
  } else {
    return HtmlPage(400, "Bad request", "<p>The form asks for nothing this page knows.</p>");
  }
  // A problem re-renders the page with status 409 and the problem as its notice, so the form and
  // the current tabs stay in view.
  if (!problem.empty()) return Page(key, problem, 409);
  return Page(key, action == "send" ? "The envelope was sent." : "The tab was placed.");
}

SoapReply TabPages::Document(const std::string& key, const std::string& index) {
  // An index that is not a whole number gives a 404 without asking EnvelopeEditing.
  const auto i = Whole(index);
  const std::optional<std::filesystem::path> file =
      i ? EnvelopeEditing(store_, dataDir_).DocumentFile(key, *i, Now()) : std::nullopt;
  if (!file) return HtmlPage(404, "Not found", "<p>There is no such document.</p>");
  SoapReply reply;
  // The content type follows what LooksLikePdf finds in the file, and the body is sent from the
  // file through reply.file instead of being copied into body.
  reply.contentType = LooksLikePdf(*file) ? "application/pdf" : "application/octet-stream";
  reply.file = *file;
  reply.headers.emplace_back("Content-Disposition", "inline");
  return reply;
}

}  // namespace sim
