/*
 * Notifies gateway components of a send. NotifyGateways splits the tab-separated Gateways setting
 * into class ids. For each non-empty id, Notify creates the component, reads its name, sends it
 * the document BuildSendDocs makes, and returns the content of the reply's first result element,
 * found by ElementContent. The contents are appended in setting order. A gateway that cannot be
 * created, returns a failure or throws is logged, and the loop goes on to the next one.
 */
#include "addin/send/gateways.h"

#include <cctype>
#include <cstdio>

#include "addin/receipts/receipt.h"
#include "foundation/config.h"
#include "foundation/guard.h"
#include "foundation/xmlio.h"
#include "platform/com/classregistry.h"

namespace {

// Recipient types 2 and 3 are written as Cc and Bcc; any other value, including 1, is written as
// To.
const char* Mode(std::int32_t mailType) {
  switch (mailType) {
    case 2: return "Cc:";
    case 3: return "Bcc:";
    default: return "To:";
  }
}

// Where an opening tag of `name` starts at or after `from`: "<name" followed by white space, a
// slash or ">".
std::size_t FindOpening(std::string_view text, std::string_view name, std::size_t from) {
  const std::string open = "<" + std::string(name);
  // A match such as "<resultx" is skipped: the character after the name must end the tag's name.
  for (std::size_t at = text.find(open, from); at != std::string_view::npos; at = text.find(open, at + 1)) {
    const std::size_t after = at + open.size();
    if (after < text.size() && (std::isspace(static_cast<unsigned char>(text[after])) || text[after] == '/' ||
                                text[after] == '>'))
      return at;
  }
  return std::string_view::npos;
}

// Calls one gateway; its result text, when its reply has one.
std::optional<std::string> Notify(CGwInfo& info, const OpSendDoc& txn) {
  CLSID clsid;
  if (FAILED(CLSIDFromString(info.Clsid, &clsid)) ||
      FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IGateway::kIid, info.Gateway.PutVoid()))) {
    DiagLog().CommentText("NotifyGateways: the gateway %s cannot be created; passed over", info.Clsid.c_str());
    return std::nullopt;
  }
  com::BstrHolder name, reply;
  // A gateway that gives no name, or an empty one, keeps "Unspecified" in the log lines.
  if (SUCCEEDED(info.Gateway->GetName(name.Put())) && SysStringLen(name.Get()) > 0) info.Name = com::BstrText(name.Get());
  // txn.EnvelopeID is passed as the status, so the statusURL element here holds the envelope id
  // rather than a login link.
  com::BstrHolder document(com::AllocBstr(BuildSendDocs(txn, &txn.EnvelopeID)));
  const HRESULT hr = info.Gateway->Notify(document.Get(), reply.Put());
  char code[16];
  // The HRESULT is logged as eight hex digits whatever its value, e.g. 0x80004005 for E_FAIL.
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  DiagLog().Comment("NotifyGateways: " + info.Name + " answered " + code);
  if (FAILED(hr)) return std::nullopt;
  return ElementContent(com::BstrText(reply.Get()), "result");
}

}  // namespace

std::optional<std::string> ElementContent(std::string_view text, std::string_view name) {
  const std::string close = "</" + std::string(name) + ">";
  const std::size_t open = FindOpening(text, name, 0);
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t end = text.find('>', open);
  if (end == std::string_view::npos) return std::nullopt;
  // end is past open, so end - 1 is in range; "<result/>" yields an empty text.
  if (text[end - 1] == '/') return std::string();  // <result/>
  // depth counts the open elements of this name. Each step takes whichever comes first, a nested
  // opening or a closing tag. Example: "<result><result>a</result>b</result>": the inner opening
  // raises depth to 2, the first closing lowers it to 1, and the second lowers it to 0 and returns
  // "<result>a</result>b".
  std::size_t depth = 1, pos = end + 1;
  while (depth > 0) {
    const std::size_t nextOpen = FindOpening(text, name, pos);
    const std::size_t nextClose = text.find(close, pos);
    if (nextClose == std::string_view::npos) return std::nullopt;  // never closed: no result
    if (nextOpen < nextClose) {
      const std::size_t tagEnd = text.find('>', nextOpen);
      if (tagEnd == std::string_view::npos) return std::nullopt;
      // A nested self-closed element adds no depth.
      if (text[tagEnd - 1] != '/') ++depth;
      pos = tagEnd + 1;
    } else {
      if (--depth == 0) return std::string(text.substr(end + 1, nextClose - end - 1));
      pos = nextClose + close.size();
    }
  }
  return std::nullopt;
}

std::string BuildSendDocs(const OpSendDoc& txn, const std::string* status) {
  std::string doc = "<senddocs>";
  if (!txn.EnvelopeID.empty())
    doc += MarkupElement("statusURL", status ? *status : MemberLoginUrl(txn.EnvelopeID));
  doc += MarkupElement("subject", txn.Subject);
  doc += "<activitySubject>Attestra Document Sent</activitySubject><recipients>";
  for (const CRecip& r : txn.Recipients)
    doc += "<recip>" + MarkupElement("name", r.Name) + MarkupElement("email", r.Email) +
           MarkupElement("mode", Mode(r.MailType)) + "</recip>";
  doc += "</recipients><documents>";
  for (const CBodyPart& part : txn.BodyParts)
    if (!part.IsMessageBody()) doc += "<doc>" + MarkupElement("name", part.Name) + "</doc>";
  return doc + "</documents></senddocs>";
}

void NotifyGateways(const OpSendDoc& txn, std::string& results) {
  LogBlock block("CSendBtn::NotifyGateways");
  const std::string list = CConfig().GetGateways();
  std::size_t start = 0;
  // Example: "A\t\tB" gives "A", then an empty id that is skipped, then "B"; a trailing tab adds
  // nothing, since start then equals the size.
  while (start < list.size()) {
    std::size_t tab = list.find('\t', start);
    if (tab == std::string::npos) tab = list.size();
    CGwInfo info;
    info.Clsid = list.substr(start, tab - start);
    start = tab + 1;
    if (info.Clsid.empty()) continue;
    // The catch keeps one throwing gateway from ending the loop; results already appended from
    // earlier gateways stay in results.
    try {
      if (const std::optional<std::string> result = Notify(info, txn)) results += *result;
    } catch (...) {
      // Another maker's component: whatever it throws, the send has happened.
      DiagLog().CommentText("NotifyGateways: the gateway %s failed; passed over", info.Clsid.c_str());
    }
  }
}
