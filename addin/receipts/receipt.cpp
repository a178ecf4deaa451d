/*
 * Builds the task or journal item that records a sent mail. Each CReceiptAtom holds one sent item
 * with its envelope id, URL override and token. Generate takes atoms_.First(), works out the
 * subjects and recipients, and dispatches on type_ to GenerateTaskReceipt or
 * GenerateJournalReceipt. Both write the subject and a body that BodyText makes from the send time
 * and status link; AttachMsgToItem then saves the sent mail as a .msg file in the Sent Items
 * folder and embeds it. Generate needs an atom added by AddAtom first; it sets generatedAt_ and
 * clears generated_, which only a saved item fills again.
 */
#include "addin/receipts/receipt.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "foundation/config.h"
#include "foundation/diaglog.h"
#include "foundation/guard.h"
#include "foundation/stringtable.h"
#include "platform/outlook/codes.h"
#include "platform/win/folders.h"
#include "platform/win/text.h"

namespace {

// Receipt types and Outlook's numbers for the items made.
constexpr std::int32_t kTaskType1 = 1;
using outlook::olEmbeddeditem;
using outlook::olJournalItem;
using outlook::olMSG;
using outlook::olTaskInProgress;
using outlook::olTaskItem;
// SetDueInDays caps a due date at this many days ahead.
constexpr std::int64_t kLongestDueDays = 3650;
// A file name on this system holds at most this many bytes.
constexpr std::size_t kNameMax = 255;




// The longest start of `text` of at most `bytes` bytes that ends on a whole UTF-8 character.
std::string CutAtCharacter(const std::string& text, std::size_t bytes) {
  // A text that already fits comes back whole.
  if (text.size() <= bytes) return text;
  // Starts at the byte just past the limit and moves back over continuation bytes (10xxxxxx), so
  // the cut falls before a lead byte. With a 2-byte character at bytes 4 and 5 and a limit of 5,
  // end goes from 5 to 4 and 4 bytes are kept.
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

HRESULT ReceiptFolder(const char* name, std::string& path) {
  const std::string base = win::AppDataFolder();
  if (base.empty()) return E_FAIL;
  path = base + "/Attestra/" + name;
  // The folders are created on each call, so callers get an existing folder or an error.
  return win::CreateDirectories(path) ? S_OK : HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
}

}  // namespace

// The locale's full date and time ("%c"); empty when it cannot be formatted.
std::string CReceipt::FullDateTime(std::time_t t) {
  std::tm local{};
  char text[128];
  // A time that cannot be converted gives an empty string, as does a text too long for the buffer,
  // since strftime then returns 0.
  if (!localtime_r(&t, &local)) return {};
  const std::size_t n = std::strftime(text, sizeof text, "%c", &local);
  return std::string(text, n);
}

// An automation date in local time, as Outlook shows dates.
com::Variant CReceipt::LocalDate(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  // Adding tm_gmtoff moves the instant by the local offset: at +3600, 12:00 UTC becomes 13:00.
  return com::Variant::FromDate(com::OleDateFromTime(t + local.tm_gmtoff));
}

CReceipt::CReceipt(com::ComPtr<IDispatch> application, std::int32_t type)
    : CXMLElem("Receipt"), type_(type), application_(std::move(application)) {}

CReceipt::~CReceipt() = default;

HRESULT CReceipt::AddAtom(com::ComPtr<IDispatch> item, std::string kind, std::string envelopeId,
                          std::string urlOverride, std::string token) {
  return Guarded("CReceipt::AddAtom", [&] {
    auto atom = std::make_unique<CReceiptAtom>();
    // A subject that cannot be read becomes "<no subject>" instead of failing the atom.
    if (GetProp(item.Get(), "Subject", atom->Subject) != S_OK) atom->Subject = "<no subject>";
    atom->Item = std::move(item);
    atom->Kind = std::move(kind);
    atom->EnvelopeID = std::move(envelopeId);
    atom->UrlOverride = std::move(urlOverride);
    atom->Token = std::move(token);
    atoms_.Prepend(std::move(atom));
  });
}

void CReceipt::SetDueInDays(std::int64_t days) {
  // Zero or negative days clear the due date; larger values are capped, so 5000 gives now plus
  // 3650 * 86400 seconds.
  if (days <= 0) {
    hasDueDate_ = false;
    return;
  }
  hasDueDate_ = true;
  dueTime_ = static_cast<std::int64_t>(std::time(nullptr)) + std::min(days, kLongestDueDays) * 86400;
}

HRESULT CReceipt::Generate(const std::optional<std::string>& recipients, bool display,
                           const std::optional<std::string>& subject) {
  LogBlock block("CReceipt::Generate");
  // Cleared first, so a skipped or failed generation never leaves the previous item in place.
  generated_ = nullptr;
  const CReceiptAtom* atom = atoms_.First();
  // With no atom nothing is made, and S_FALSE, a success code, is returned.
  if (!atom) return S_FALSE;
  generatedAt_ = std::time(nullptr);
  // A given subject serves both unchanged; otherwise the full subject is the resource text, ": "
  // and the atom's subject.
  const std::string fullSubject = subject ? *subject : ResText(ids::kAttestra) + ": " + atom->Subject;
  const std::string shortSubject = subject ? *subject : atom->Subject;
  DiagLog().CommentText("Full Subject: %s", fullSubject.c_str());
  DiagLog().CommentText("Subject: %s", shortSubject.c_str());
  std::string whom;
  if (recipients) {
    whom = *recipients;
  } else {
    std::string to, cc;
    GetProp(atom->Item.Get(), "To", to);
    GetProp(atom->Item.Get(), "CC", cc);
    // To and CC are joined with "; " only when both are present; when either is empty the other is
    // used alone.
    whom = to.empty() || cc.empty() ? to + cc : to + "; " + cc;
  }
  switch (type_) {
    case kTaskType1:
      // What a type-1 receipt should be was never settled; a task is the one that synchronises.
      DiagLog().Comment("CReceipt::Generate: receipt type 1 is made as a task receipt");
      [[fallthrough]];
    case kTask:
      return GenerateTaskReceipt(fullSubject, shortSubject, whom, *atom, display);
    case kJournal:
      return GenerateJournalReceipt(fullSubject, shortSubject, *atom, display);
    default:
      DiagLog().CommentNumber("CReceipt::Generate: no receipt of type %d", type_);
      return S_FALSE;
  }
}

std::string CReceipt::BodyText(const CReceiptAtom& atom) const {
  std::string body = ResFill(ids::kReceiptBody, {FullDateTime(generatedAt_), BuildStatusUrl(atom)});
  if (!appendix_.empty()) body += "\n" + appendix_;
  return body;
}

HRESULT CReceipt::GenerateTaskReceipt(const std::string& fullSubject, const std::string& shortSubject,
                                      const std::string& recipients, const CReceiptAtom& atom, bool display) {
  LogBlock block("CReceipt::GenerateTaskReceipt");
  com::ComPtr<IDispatch> task;
  if (const HRESULT hr = CallMethod(application_.Get(), "CreateItem", {com::Variant(olTaskItem)}, task); FAILED(hr)) {
    DiagLog().Error("CReceipt::GenerateTaskReceipt: the task cannot be created");
    return hr;
  }
  // Each step that fails leaves the receipt without that part; the receipt is still made.
  auto step = [](const char* what, HRESULT hr) {
    if (FAILED(hr)) DiagLog().CommentText("CReceipt::GenerateTaskReceipt: %s failed", what);
  };
  IDispatch* t = task.Get();
  if (!atom.EnvelopeID.empty()) step("Attestra ID", SetUserProp(t, receiptprop::kId, atom.EnvelopeID, true, true));
  if (!atom.Token.empty()) step("Attestra Token", SetUserProp(t, receiptprop::kToken, atom.Token, true, true));
  if (!recipients.empty()) step("eSigners", SetUserProp(t, receiptprop::kSigners, recipients, true, true));
  step("Subject", PutProp(t, "Subject", com::Variant(fullSubject)));
  step("Status", PutProp(t, "Status", com::Variant(olTaskInProgress)));
  step("Categories", PutProp(t, "Categories", com::Variant(categories_.empty() ? ResText(ids::kReceiptCategory) : categories_)));
  if (hasDueDate_) step("DueDate", PutProp(t, "DueDate", LocalDate(static_cast<std::time_t>(dueTime_))));
  step("StartDate", PutProp(t, "StartDate", LocalDate(generatedAt_)));
  step("Attestra URL", SetUserProp(t, receiptprop::kUrl, BuildStatusUrl(atom), true, true));
  const std::string body = BodyText(atom);
  step("Body", PutProp(t, "Body", com::Variant(body)));
  // The sent mail is embedded at the body's byte count plus one.
  step("the sent mail",
       AttachMsgToItem(t, atom.Item.Get(), shortSubject, shortSubject, static_cast<std::int32_t>(body.size() + 1)));
  std::string messageClass;
  if (GetProp(t, "MessageClass", messageClass) == S_OK && messageClass.find(".Attestra") == std::string::npos)
    step("MessageClass", PutProp(t, "MessageClass", com::Variant(messageClass + ".Attestra")));
  // Display and generated_ come only after a successful save.
  const HRESULT saved = CallMethod(t, "Save");
  if (FAILED(saved)) return saved;
  if (display) step("Display", CallMethod(t, "Display"));
  generated_ = task;
  return S_OK;
}

HRESULT CReceipt::GenerateJournalReceipt(const std::string& fullSubject, const std::string& shortSubject,
                                         const CReceiptAtom& atom, bool display) {
  LogBlock block("CReceipt::GenerateJournalReceipt");
  com::ComPtr<IDispatch> journal;
  if (const HRESULT hr = CallMethod(application_.Get(), "CreateItem", {com::Variant(olJournalItem)}, journal);
      FAILED(hr))
    return hr;
  IDispatch* j = journal.Get();
  PutProp(j, "Subject", com::Variant(fullSubject));
  PutProp(j, "Type", com::Variant("Attestra Document"));
  const std::string body = BodyText(atom);
  PutProp(j, "Body", com::Variant(body));
  // Unlike the task path, a failed attachment returns before Save; the other property results are
  // ignored.
  const HRESULT attached =
      AttachMsgToItem(j, atom.Item.Get(), shortSubject, shortSubject, static_cast<std::int32_t>(body.size() + 1));
  if (FAILED(attached)) return attached;
  if (const HRESULT saved = CallMethod(j, "Save"); FAILED(saved)) return saved;
  if (display) CallMethod(j, "Display");
  generated_ = journal;
  return S_OK;
}

std::string MemberLoginUrl(const std::string& envelopeId) {
  CConfig config;
  std::string host;
  config.GetHost(host);
  // The envelope id may come from anywhere a user can edit: it must not change the link.
  return std::string(config.GetPort() == 443 ? "https://" : "http://") + host +
         "/Member/MemberLogin.aspx?e=" + win::PercentEncoded(envelopeId);
}

std::string CReceipt::BuildStatusUrl(const CReceiptAtom& atom) const {
  // A non-empty UrlOverride replaces the member login link entirely.
  return atom.UrlOverride.empty() ? MemberLoginUrl(atom.EnvelopeID) : atom.UrlOverride;
}

HRESULT CReceipt::AttachMsgToItem(IDispatch* receipt, IDispatch* source, std::string_view displayName,
                                  std::string_view nameText, std::int32_t position) {
  return Guarded("CReceipt::AttachMsgToItem", [&]() -> HRESULT {
    std::string folder, made;
    Check(GetSentItemsFolder(folder));
    // GetTempFileName makes a unique name in the Sent Items folder. The file itself is removed at
    // once, and only its stem is kept, as a suffix that keeps the .msg names apart.
    if (const LONG err = win::GetTempFileName(folder, "ATgn", made); err != ERROR_SUCCESS)
      Raise(HRESULT_FROM_WIN32(err));
    std::remove(made.c_str());
    const std::string file = made.substr(made.rfind('/') + 1);
    const std::string stem = file.substr(0, file.size() - 4);  // without ".tmp"
    std::string name(nameText);
    // '\\' and ':' become spaces, '/' becomes '-' and NUL bytes become spaces, so the subject
    // cannot leave the folder or end the name early.
    for (char& c : name) {
      if (c == '\\' || c == ':') c = ' ';
      else if (c == '/') c = '-';
      else if (c == '\0') c = ' ';
    }
    // The whole subject may be longer than a file name may be: it is cut, on a whole
    // character, so that the name still fits.
    const std::string tail = " (" + stem + ").msg";
    // The subject gets kNameMax minus the tail: a 12-byte stem makes a 19-byte tail and leaves 236
    // bytes. A tail of kNameMax or more would leave the subject empty.
    name = CutAtCharacter(name, kNameMax > tail.size() ? kNameMax - tail.size() : 0);
    const std::string path = folder + "/" + name + tail;
    // The .msg file stays in the Sent Items folder after it is attached.
    Check(CallMethod(source, "SaveAs", {com::Variant(path), com::Variant(olMSG)}));
    com::ComPtr<IDispatch> attachments;
    Check(GetProp(receipt, "Attachments", attachments));
    return CallMethod(attachments.Get(), "Add",
                      {com::Variant(path), com::Variant(olEmbeddeditem), com::Variant(position),
                       com::Variant(std::string(displayName))});
  });
}

HRESULT CReceipt::GetSentItemsFolder(std::string& path) { return ReceiptFolder("Sent Items", path); }

HRESULT CReceipt::GetReceiptsFolder(std::string& path) { return ReceiptFolder("Receipts", path); }
