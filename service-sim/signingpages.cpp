/*
 * Renders the HTML pages a recipient sees. These are an outbox of the mails the service would have
 * sent, one signing page per recipient token with sign and decline forms, downloads of an
 * envelope's documents, and an envelope status page. Handle picks the page from the path and the
 * method. Each page builds a fresh EnvelopeLife or EnvelopeStore over store_ and dataDir_, so
 * nothing is kept between requests. Act applies a sign or decline and answers by rendering Page
 * again with a notice. HtmlPage inserts content unescaped, so every stored value is passed through
 * HtmlEscape first.
 */
#include "service-sim/signingpages.h"

#include <cstdio>

#include "service-sim/envelopestore.h"
#include "service-sim/lifecycle.h"
#include "service-sim/signedpdf.h"

namespace sim {
namespace {

// Prefix of the per-token paths; Handle strips it to get the token.
constexpr std::string_view kSign = "/sign/";
// Served whatever the method, with the envelope id taken from the e parameter.
constexpr std::string_view kMember = "/Member/MemberLogin.aspx";

// "2026-12-13T21:10:05Z" as people read it: "13 Dec 2026, 21:10 UTC"; other texts as they are.
std::string Readable(const std::string& time) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  // All five fields must parse and the month must be 1 to 12, otherwise the text is returned
  // unchanged. Seconds and anything after the minutes are not read, and the day loses its leading
  // zero, so 05 prints as 5.
  if (std::sscanf(time.c_str(), "%4d-%2d-%2dT%2d:%2d", &year, &month, &day, &hour, &minute) != 5 || month < 1 ||
      month > 12)
    return time;
  char text[40];
  std::snprintf(text, sizeof text, "%d %s %d, %02d:%02d UTC", day, kMonths[month - 1], year, hour, minute);
  return text;
}

// A recipient's status in words for the person reading the page.
std::string StatusWords(const SigningParty& p) {
  // A completed carbon copy received the documents rather than signed them; statuses not listed
  // are shown as they are.
  if (p.status == "Completed") return p.type == "CarbonCopy" ? "received" : "signed";
  if (p.status == "Declined") return "declined";
  if (p.status == "Delivered") return "opened, not signed yet";
  if (p.status == "Sent") return "sent, not opened yet";
  if (p.status == "Created") return "waiting for the signers before";
  return p.status;
}

// A missing parameter reads as empty, so callers treat an empty field and an absent one alike.
std::string Find(const ParamMap& params, const std::string& name) {
  const auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

}  // namespace

// Escapes the five characters that could end element text or a single- or double-quoted attribute,
// so stored text shows as text.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// content is inserted as it stands and must already be escaped; only the title is escaped here.
SoapReply HtmlPage(int status, const std::string& title, const std::string& content) {
  SoapReply reply;
  reply.status = status;
  reply.contentType = "text/html; charset=utf-8";
  // Readable on a phone's width as on a desk: the page follows the screen, wide tables scroll
  // inside themselves, the reason box takes the width it has.
  reply.body = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" + HtmlEscape(title) +
               "</title>\n<style>body{font-family:sans-serif;max-width:48em;margin:1em auto;padding:0 1em}"
               "h1,p,li,.message{overflow-wrap:anywhere}.table{overflow-x:auto}table{border-collapse:collapse}"
               "td.short{white-space:nowrap}"
               // On a phone each row of a list is a card of its own lines.
               "@media (max-width:40em){.cards tr{display:block;border-bottom:1px solid #ccc;padding:.5em 0}"
               ".cards td{display:block;padding:.1em 0}.cards td:nth-child(3){font-weight:bold}"
               ".cards tr:first-child{display:none}}"
               "td,th{text-align:left;padding:.2em .8em;vertical-align:top}.message{white-space:pre-wrap;"
               "border-left:3px solid #ccc;padding-left:1em}form{margin:1em 0}textarea{width:100%;"
               "box-sizing:border-box}button{font-size:1em;padding:.4em 1.2em}</style></head>\n<body>\n" +
               content + "\n</body></html>\n";
  return reply;
}

bool SigningPages::Serves(std::string_view path) {
  // Any path beginning with /sign/ is claimed, including ones that Handle then answers with 404.
  return path == "/outbox" || path == kMember || path.rfind(kSign, 0) == 0;
}

// Expects a path that Serves accepted: anything other than /outbox and the member path is read as
// /sign/ followed by a token.
SoapReply SigningPages::Handle(const std::string& method, const std::string& path, const ParamMap& params) {
  if (path == "/outbox") return method == "GET" ? Outbox() : HtmlPage(405, "Not allowed", "<p>Use GET.</p>");
  if (path == kMember) return EnvelopeStatus(Find(params, "e"));
  // For example, /sign/abc/document/2 gives token abc and tail document/2, so Document(abc, 2) is
  // called. Any other tail, even an empty one after a trailing slash, gets a 404.
  const std::string rest = path.substr(kSign.size());
  const auto slash = rest.find('/');
  const std::string token = rest.substr(0, slash);
  if (slash != std::string::npos) {
    const std::string tail = rest.substr(slash + 1);
    // 9 is the length of "document/".
    if (method == "GET" && tail.rfind("document/", 0) == 0) return Document(token, tail.substr(9));
    return HtmlPage(404, "Not found", "<p>There is no such page.</p>");
  }
  if (method == "POST") return Act(token, params);
  if (method == "GET") return Page(token);
  return HtmlPage(405, "Not allowed", "<p>Use GET or POST.</p>");
}

SoapReply SigningPages::Outbox() {
  std::string rows;
  // Rows come in the order EnvelopeLife::Outbox returns them; a carbon copy's link reads View,
  // others Review and sign, and both lead to the same signing page.
  for (const EnvelopeLife::Mail& m : EnvelopeLife(store_, dataDir_).Outbox())
    rows += "<tr><td class=\"short\">" + HtmlEscape(Readable(m.time)) + "</td><td>" + HtmlEscape(m.party.userName) +
            " &lt;" + HtmlEscape(m.party.email) + "&gt;</td><td>" + HtmlEscape(m.subject) + "</td><td class=\"short\">" +
            HtmlEscape(StatusWords(m.party)) + "</td><td class=\"short\"><a href=\"/sign/" + m.party.token + "\">" +
            (m.party.type == "CarbonCopy" ? "View" : "Review and sign") + "</a></td></tr>\n";
  return HtmlPage(200, "Outbox",
              "<h1>Outbox</h1>\n<p>The mails the service would have sent, newest first.</p>\n"
              "<div class=\"table\"><table id=\"outbox\" class=\"cards\"><tr><th>Sent</th><th>To</th><th>Subject</th><th>Status</th>"
              "<th></th></tr>\n" +
                  rows + "</table></div>");
}

SoapReply SigningPages::Page(const std::string& token, const std::string& notice) {
  // The view is read from the store again, so the page shows the state after any action just
  // taken.
  const std::optional<SigningView> view = EnvelopeLife(store_, dataDir_).Open(token);
  if (!view) return HtmlPage(404, "Not found", "<p>There is no such signing link.</p>");
  const SigningParty& p = view->party;
  std::string content = "<h1 id=\"subject\">" + HtmlEscape(view->subject) + "</h1>\n";
  if (!notice.empty()) content += "<p id=\"notice\"><strong>" + HtmlEscape(notice) + "</strong></p>\n";
  content += "<p>For " + HtmlEscape(p.userName) + " &lt;" + HtmlEscape(p.email) + "&gt; (" + HtmlEscape(p.type) +
             "). Your status: <span id=\"status\">" + HtmlEscape(p.status) +
             "</span>. The envelope: <span id=\"envelope-status\">" + HtmlEscape(view->envelopeStatus) + "</span>.</p>\n";
  // A date line appears only when the status and its timestamp both say so; a status without a
  // time shows no date line.
  if (p.status == "Completed" && !p.signed_.empty())
    content += "<p id=\"signed-on\">You signed on " + HtmlEscape(Readable(p.signed_)) + ".</p>\n";
  else if (p.status == "Declined" && !p.declined.empty())
    content += "<p id=\"declined-on\">You declined on " + HtmlEscape(Readable(p.declined)) + ".</p>\n";
  if (!view->emailBlurb.empty()) content += "<div class=\"message\" id=\"message\">" + HtmlEscape(view->emailBlurb) + "</div>\n";
  content += "<h2>Documents</h2>\n<ul id=\"documents\">\n";
  // Links carry the document's own index from the view, which Document later matches as text.
  for (const auto& [index, name] : view->documents)
    content += "<li><a href=\"/sign/" + token + "/document/" + std::to_string(index) + "\">" + HtmlEscape(name) +
               "</a></li>\n";
  content += "</ul>\n";
  // The forms appear only when EnvelopeLife says this party may act now. A party still Created
  // gets the waiting note instead, and any other party sees neither.
  if (view->canAct) {
    // Signing is said twice: the box first, then the button (the browser keeps the form until
    // the box is ticked; the service checks it too).
    content += "<form method=\"post\" action=\"/sign/" + token + "\"><input type=\"hidden\" name=\"action\" "
               "value=\"sign\"><p><label><input type=\"checkbox\" id=\"agree\" name=\"agree\" value=\"yes\" "
               "required> I have read the documents and sign them as " + HtmlEscape(p.userName) +
               ".</label></p><button type=\"submit\" id=\"sign\">Sign</button></form>\n"
               "<form method=\"post\" action=\"/sign/" + token + "\"><input type=\"hidden\" name=\"action\" "
               "value=\"decline\"><label for=\"reason\">Reason</label><br><textarea id=\"reason\" name=\"reason\" "
               "rows=\"3\" required></textarea><br><button type=\"submit\" id=\"decline\">Decline</button>"
               "</form>\n";
  } else if (p.status == "Created") {
    content += "<p id=\"wait\">It is not your turn yet: the recipients before you sign first.</p>\n";
  }
  return HtmlPage(200, view->subject, content);
}

SoapReply SigningPages::Act(const std::string& token, const ParamMap& params) {
  EnvelopeLife life(store_, dataDir_);
  const std::string action = Find(params, "action");
  std::string problem;
  // Sign is called only when the box was ticked, and Decline only when a reason was given, so
  // requests that skip the browser's checks are caught here too.
  if (action == "sign") {
    problem = Find(params, "agree") == "yes" ? life.Sign(token) : "Tick that you have read the documents first.";
  } else if (action == "decline") {
    const std::string reason = Find(params, "reason");
    problem = reason.empty() ? "Say why you decline." : life.Decline(token, reason);
  } else {
    return HtmlPage(400, "Bad request", "<p>The form asks for nothing this page knows.</p>");
  }
  // A non-empty result from Sign, Decline or the checks above is shown as the notice. A rendered
  // page's 200 becomes 409, while a 404 for an unknown token stays.
  if (!problem.empty()) {
    SoapReply page = Page(token, problem);
    if (page.status == 200) page.status = 409;
    return page;
  }
  // On success the page is rendered again with status 200 and a notice that confirms the action.
  return Page(token, action == "sign" ? "Thank you: you signed." : "You declined.");
}

SoapReply SigningPages::EnvelopeStatus(const std::string& envelopeId) {
  const std::optional<EnvelopeState> state = EnvelopeLife(store_, dataDir_).State(envelopeId);
  if (!state) return HtmlPage(404, "Not found", "<p>There is no envelope " + HtmlEscape(envelopeId) + ".</p>");
  std::string rows;
  // One row per party, with the raw status word rather than StatusWords, and the decline reason
  // when there is one.
  for (const SigningParty& p : state->parties)
    rows += "<tr><td>" + HtmlEscape(p.userName) + "</td><td>" + HtmlEscape(p.email) + "</td><td>" + HtmlEscape(p.type) +
            "</td><td>" + HtmlEscape(p.status) + "</td><td>" + HtmlEscape(p.declineReason) + "</td></tr>\n";
  // The raw id goes into the title because HtmlPage escapes it; in the content it is escaped here.
  return HtmlPage(200, "Envelope " + envelopeId,
              "<h1>Envelope " + HtmlEscape(envelopeId) + "</h1>\n<p>Status: <span id=\"envelope-status\">" +
                  HtmlEscape(state->status) + "</span> (since " + HtmlEscape(Readable(state->changed)) + ")</p>\n"
                  "<div class=\"table\"><table><tr><th>Recipient</th><th>Address</th><th>Type</th><th>Status</th>"
                  "<th>Declined because</th></tr>\n" + rows + "</table></div>");
}

SoapReply SigningPages::Document(const std::string& token, const std::string& index) {
  // The token must still open a view, so documents are served only for the envelope that the link
  // belongs to.
  const std::optional<SigningView> view = EnvelopeLife(store_, dataDir_).Open(token);
  if (!view) return HtmlPage(404, "Not found", "<p>There is no such signing link.</p>");
  for (const auto& [i, name] : view->documents) {
    // Matched as text: index 2 matches "2" but not "02" or "+2".
    if (std::to_string(i) != index) continue;
    const std::optional<std::filesystem::path> file = EnvelopeStore(store_, dataDir_).DocumentFile(view->envelopeId, i);
    // A listed document with no file ends in the same 404 as an unknown index.
    if (!file) break;
    SoapReply reply;
    // The type follows the file's content, not its name; anything that is not a PDF goes out as a
    // generic octet stream.
    reply.contentType = LooksLikePdf(*file) ? "application/pdf" : "application/octet-stream";
    reply.file = *file;
    // inline asks the browser to show the file in place rather than save it.
    reply.headers.emplace_back("Content-Disposition", "inline");
    return reply;
  }
  return HtmlPage(404, "Not found", "<p>There is no such document.</p>");
}

}  // namespace sim
