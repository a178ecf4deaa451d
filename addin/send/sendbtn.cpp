/*
 * Runs the Send button. OnClick confirms any earlier send, and ReadItem resolves the recipients
 * and scans the attachments into a scratch OpSendDoc. FillDraft copies them into a CSendDraft, and
 * Send logs in, runs the wizard and takes the road it chose. Deliver and DeliverInBrowser mark the
 * item "maybe sent" before the request, then clear or rewrite that mark by the outcome. A send
 * that went out ends in FinishSend: gateways, receipt, flag, then the item closed and deleted.
 * Broadcast hands the send to the agent instead. problem_, signerCount_, expandedLists_,
 * addresses_ and bodyAttachment_ carry state between these calls.
 */
#include "addin/send/sendbtn.h"

#include "addin/send/broadcastsend.h"
#include "operations/opreqstat.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include <ctime>

#include "addin/host/buttonpicture.h"
#include "addin/host/shortcuts.h"
#include "addin/receipts/receipt.h"
#include "addin/send/gateways.h"
#include "operations/opgasl.h"
#include "foundation/config.h"
#include "foundation/diaglog.h"
#include "foundation/guard.h"
#include "foundation/stringtable.h"
#include "foundation/tempfile.h"
#include "operations/mail/mapinator.h"
#include "operations/mail/senddraft.h"
#include "platform/outlook/abentry.h"
#include "platform/outlook/codes.h"
#include "platform/win/text.h"

namespace {

using outlook::olBCC;
using outlook::olByReference;
using outlook::olByValue;
using outlook::olCC;
using outlook::olDistList;
using outlook::olFolderDeletedItems;
using outlook::olPrivateDistList;
using outlook::olRemoteUser;
using outlook::olSave;
using outlook::olTo;
using outlook::olUser;
// The largest 32-bit value, given to Attachments.Add as the position of the new attachment.
constexpr std::int32_t kLastPosition = 2147483647;
// Where a contact's item entry ID sits in the entry ID of its address-book entry (hex digits).
constexpr std::size_t kContactIdAt = 72, kContactIdLength = 48;
// A saved size at or above 2^32 bytes is never taken for a signature, whatever the configured
// limit.
constexpr std::uint64_t kNeverSignatureSize = std::uint64_t{1} << 32;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Each byte becomes two uppercase hex digits, high nibble first: 0x3A gives "3A".
std::string Hex(const outlook::ProviderUid& uid) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t b : uid) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// True when `extension` is one of the comma-separated entries of `types`, whole and in the
// same letter case ("docx" does not admit "ocx").
bool Listed(const std::string& types, const std::string& extension) {
  if (extension.empty()) return false;
  std::size_t start = 0;
  // <= lets a trailing comma produce a last, empty entry, which cannot match because extension is
  // not empty. Example: types "pdf, doc" and extension "doc": the entry " doc" is trimmed to "doc"
  // and matches.
  while (start <= types.size()) {
    std::size_t end = types.find(',', start);
    if (end == std::string::npos) end = types.size();
    std::string entry = types.substr(start, end - start);
    entry.erase(0, entry.find_first_not_of(' '));
    entry.erase(entry.find_last_not_of(' ') + 1);
    if (entry == extension) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

CSendBtn::CSendBtn(com::ComPtr<IDispatch> application, com::ComPtr<IDispatch> item)
    : CCmdBtn(application, {ids::kSendCaption, bitmaps::kSendFace, bitmaps::kSendMask}, true),
      app_(std::move(application)),
      item_(std::move(item)) {}

CSendBtn::~CSendBtn() = default;

HRESULT CSendBtn::Fail(HRESULT code, std::string problem) {
  problem_ = std::move(problem);
  return code;
}

HRESULT CSendBtn::CollectRecipients(OpSendDoc& txn) {
  LogBlock block("CSendBtn::CollectRecipients");
  // Every per-click set is cleared, so a second click starts over; signerCount_ counts the To
  // recipients added.
  problem_.clear();
  signerCount_ = 0;
  expandedLists_.clear();
  addresses_.clear();
  bool addressFound = false, bcc = false;
  DiagLog().Comment("Determine the number of Recipients");
  com::ComPtr<IDispatch> recipients;
  std::int32_t count = 0;
  if (const HRESULT hr = GetProp(item_.Get(), "Recipients", recipients); FAILED(hr)) return Fail(hr, ResText(ids::kInvalidRecipient));
  GetProp(recipients.Get(), "Count", count);
  for (std::int32_t i = 1; i <= count; ++i) {
    CRecipID id;
    com::ComPtr<IDispatch> recipient;
    // A recipient that cannot be fetched is skipped instead of failing the whole collection.
    if (CallMethod(recipients.Get(), "Item", {com::Variant(i)}, recipient) != S_OK) continue;
    DiagLog().Comment("Processing Recipient");
    std::int32_t type = olTo;
    if (FAILED(GetProp(recipient.Get(), "Type", type))) type = olTo;
    // Bcc recipients are still resolved; the Bcc refusal comes after the loop, and only if the
    // signer check passed.
    if (type == olBCC) bcc = true;
    DiagLog().Comment("Calling ResolveRecip");
    if (const HRESULT hr = ResolveRecip(recipient.Get(), id, type, txn, addressFound, true); FAILED(hr)) {
      // A more specific problem set during resolution, such as the missing SMTP address, is kept
      // rather than replaced.
      if (problem_.empty()) {
        std::string name;
        GetProp(recipient.Get(), "Name", name);
        problem_ = ResText(ids::kInvalidRecipient) + " (" + name + ")";
      }
      return hr;
    }
  }
  // At least one address must be found and at least one To signer added; a mail with only Cc
  // recipients is refused.
  if (!addressFound || signerCount_ == 0) return Fail(E_INVALIDARG, ResText(ids::kNoSmtpRecipients));
  if (bcc) return Fail(E_INVALIDARG, ResText(ids::kBccRecipient));
  return S_OK;
}

HRESULT CSendBtn::ResolveRecip(IDispatch* object, CRecipID& id, std::int32_t type, OpSendDoc& txn, bool& addressFound,
                               bool topLevel) {
  DiagLog().Comment("Getting DisplayType");
  std::int32_t displayType = 0;
  // An unreadable DisplayType is taken as 0.
  if (FAILED(GetProp(object, "DisplayType", displayType))) displayType = 0;
  DiagLog().Comment("Got DisplayType");
  com::ComPtr<IDispatch> entry(object);
  // Only a top-level recipient is swapped for its AddressEntry; below it the object passed in
  // serves as the entry itself.
  if (topLevel) {
    DiagLog().Comment("Getting AddressEntry");
    if (const HRESULT hr = GetProp(object, "AddressEntry", entry); FAILED(hr)) return hr;
  }
  switch (displayType) {
    case olUser:
    case olRemoteUser:
      // The contact lookup may fill all of id's names, and AddressEntryToRecip then prefers them
      // over the entry's Name.
      LookupContactName(object, id);
      return AddressEntryToRecip(entry.Get(), id, type, txn, addressFound);
    case olDistList:
    case olPrivateDistList:
      return ExpandList(entry.Get(), type, txn, addressFound);
    default:
      return S_OK;  // forums, agents, organisations add nobody
  }
}

// Every member becomes a recipient of the list's type; a list reached again (nested twice, or
// holding itself) is not expanded again, so that a loop of lists ends.
HRESULT CSendBtn::ExpandList(IDispatch* entry, std::int32_t type, OpSendDoc& txn, bool& addressFound) {
  std::string key, name;
  GetProp(entry, "Name", name);
  if (FAILED(GetProp(entry, "ID", key)) || key.empty()) GetProp(entry, "Address", key);
  // The key joins the ID (or the Address when the ID is missing or empty) with the name; insert
  // fails for a key already seen in this click.
  if (!expandedLists_.insert(key + "\n" + name).second) {
    DiagLog().CommentText("ResolveRecip: the list %s was expanded already", name.c_str());
    return S_OK;
  }
  com::ComPtr<IDispatch> members;
  std::int32_t count = 0;
  if (const HRESULT hr = GetProp(entry, "Members", members); FAILED(hr)) return hr;
  // A list whose Members object is null adds nobody and is not an error.
  if (!members) return S_OK;
  if (const HRESULT hr = GetProp(members.Get(), "Count", count); FAILED(hr)) return hr;
  for (std::int32_t j = 1; j <= count; ++j) {
    com::ComPtr<IDispatch> member;
    if (const HRESULT hr = CallMethod(members.Get(), "Item", {com::Variant(j)}, member); FAILED(hr)) return hr;
    // Each member gets a fresh CRecipID, so names found for the list or an earlier member do not
    // carry over.
    CRecipID fresh;
    if (const HRESULT hr = ResolveRecip(member.Get(), fresh, type, txn, addressFound, false); FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CSendBtn::AddressEntryToRecip(IDispatch* entry, CRecipID& id, std::int32_t type, OpSendDoc& txn,
                                      bool& addressFound) {
  DiagLog().Comment("AddressEntryToRecip: Getting Type");
  std::string addressType, address, email, name;
  HRESULT hr = GetProp(entry, "Type", addressType);
  DiagLog().CommentText("AddressEntryToRecip: Type = %s", addressType.c_str());
  // EX entries are turned into an SMTP address through the directory proxy, and SMTP entries give
  // theirs directly; any other type leaves email empty and adds nobody.
  if (addressType == "EX") {
    hr = GetProp(entry, "Address", address);
    DiagLog().CommentText("AddressEntryToRecip: Address = %s", address.c_str());
    // A directory user without an SMTP address cannot sign: the send stops and says who.
    if (SUCCEEDED(hr) && FAILED(CProxy().GetSmtpProxy(address, email))) {
      GetProp(entry, "Name", name);
      return Fail(MAPI_E_NOT_FOUND, "The recipient \"" + (name.empty() ? address : name) +
                                        "\" has no SMTP address in the directory, so Attestra cannot reach them. "
                                        "Remove the recipient or ask your administrator to give them one.");
    }
  } else if (addressType == "SMTP") {
    hr = GetProp(entry, "Address", email);
  }
  // Names from a contact, all three set, win over the entry's Name, which is cleaned of an
  // appended address.
  if (id.HasAllNames()) {
    name = id.FullName;
  } else {
    hr = GetProp(entry, "Name", name);
    name = CleanDisplayName(name);
  }
  // Without an email the recipient adds nobody; the result is that of the last read, such as the
  // Name read.
  if (email.empty()) return FAILED(hr) ? hr : S_OK;
  addressFound = true;
  // The same person reached twice (named and in a list, or in two lists) goes once; named in
  // To anywhere, they sign, wherever they were met first.
  if (!addresses_.insert(Lower(email)).second) {
    if (type == olTo) PromoteToSigner(txn, email);
    return S_OK;
  }
  auto recip = std::make_unique<CRecip>();
  recip->Email = email;
  recip->MailType = type;
  if (type == olCC || type == olBCC) recip->Type = ResText(ids::kCarbonCopy);
  recip->Name = name.empty() ? email : name;
  recip->FromMail = 1;
  // Prepended, so txn.Recipients ends up in the reverse of the order met; FillDraft reverses it
  // back.
  txn.Recipients.Prepend(std::move(recip));
  if (type == olTo) ++signerCount_;
  return FAILED(hr) ? hr : S_OK;
}

void CSendBtn::PromoteToSigner(OpSendDoc& txn, const std::string& email) {
  // Only an earlier Cc or Bcc entry changes; one already in To is left as it is, so signerCount_
  // is not counted twice.
  CRecip* taken = txn.Recipients.FindIf([&](const CRecip& r) { return win::EqualsNoCase(r.Email, email); });
  if (!taken || taken->MailType == olTo) return;
  DiagLog().CommentText("AddressEntryToRecip: %s is in To as well, and signs", email.c_str());
  taken->MailType = olTo;
  taken->Type = ResText(ids::kSigner);
  ++signerCount_;
}

void CSendBtn::LookupContactName(IDispatch* recipient, CRecipID& id) {
  com::ComPtr<IDispatch> ns, contact;
  std::string entryId, fullName;
  if (CallMethod(app_.Get(), "GetNamespace", {com::Variant("MAPI")}, ns) != S_OK ||
      GetProp(recipient, "EntryID", entryId) != S_OK)
    return;
  // Only an entry of the contacts address book holds a contact's entry ID, and only a whole one:
  // an Exchange entry (or a short one) has something else at that place.
  static const std::string kContactsProvider = Hex(outlook::kContactsProviderUid);
  // The provider's hex text is compared from character 8; any entry shorter than 120 characters
  // (72 + 48) is passed over.
  if (entryId.size() < kContactIdAt + kContactIdLength || entryId.compare(8, kContactsProvider.size(), kContactsProvider) != 0)
    return;
  // Any failure in this lookup leaves id unchanged, so the entry's own Name is used later.
  if (CallMethod(ns.Get(), "GetItemFromID", {com::Variant(entryId.substr(kContactIdAt, kContactIdLength))}, contact) != S_OK ||
      GetProp(contact.Get(), "FullName", fullName) != S_OK)
    return;
  id.SetFullName(fullName);
}

std::string CSendBtn::CleanDisplayName(const std::string& name) {
  // Only names containing '@' are cut. The first of '[', '(' and '<', tried in that order, that
  // occurs ends the name, and trailing blanks and tabs are dropped: "Ann [a@b]" gives "Ann".
  if (name.find('@') == std::string::npos) return name;
  for (const char mark : {'[', '(', '<'}) {
    const auto at = name.find(mark);
    if (at == std::string::npos) continue;
    std::string kept = name.substr(0, at);
    kept.erase(kept.find_last_not_of(" \t") + 1);
    return kept;
  }
  return name;
}

void CSendBtn::ScanAttachments(OpSendDoc& txn, std::int32_t& documentCount, std::vector<std::string>& rejected) {
  LogBlock block("CSendBtn::ScanAttachments");
  std::int32_t bodyFormat = 0;
  if (FAILED(GetProp(item_.Get(), "BodyFormat", bodyFormat))) bodyFormat = 0;
  const std::string& bodyLabel = ResText(ids::kMessageBody);
  // The message body is added as a body part first, before any attachment is looked at.
  txn.AddBodyPart(item_, bodyLabel, bodyLabel, bodyFormat);
  com::ComPtr<IDispatch> attachments;
  std::int32_t count = 0;
  // When the attachments cannot be read, documentCount keeps the value the caller gave.
  if (FAILED(GetProp(item_.Get(), "Attachments", attachments)) || FAILED(GetProp(attachments.Get(), "Count", count)))
    return;
  // The count starts at every attachment; each rejected or signature attachment below takes one
  // off.
  documentCount = count;
  const std::string types = CConfig().GetFileTypes();
  for (std::int32_t i = 1; i <= count; ++i) {
    com::ComPtr<IDispatch> attachment;
    std::int32_t type = 0, index = 0;
    if (CallMethod(attachments.Get(), "Item", {com::Variant(i)}, attachment) != S_OK ||
        FAILED(GetProp(attachment.Get(), "Type", type)))
      continue;
    if (type != olByValue && type != olByReference) continue;  // embedded items and objects stay out
    if (FAILED(GetProp(attachment.Get(), "Index", index))) continue;
    std::string fileName, displayName;
    GetProp(attachment.Get(), "FileName", fileName);
    const auto dot = fileName.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
    // A name without an extension says nothing of its type, whatever FileTypes admits.
    if (extension.empty() || (types != "*" && !Listed(types, extension))) {
      --documentCount;
      rejected.push_back(fileName);
      continue;
    }
    GetProp(attachment.Get(), "DisplayName", displayName);
    auto part = std::make_unique<CBodyPart>(attachment, displayName, "Attachment", 0);
    // An attachment listed in the signature types and under the size limit is left out of the
    // documents.
    if (IsSignatureAttachment(*part, extension)) {
      --documentCount;
      continue;
    }
    txn.BodyParts.Append(std::move(part));
  }
}

bool CSendBtn::IsSignatureAttachment(CBodyPart& part, const std::string& extension) {
  CConfig config;
  if (!Listed(config.GetSigAttachTypes(), extension)) return false;
  struct stat st {};
  // The content is saved to a local file just to measure it; a failed save or stat counts as no
  // signature.
  if (!part.SaveContent(false, false) || ::stat(part.LocalPath.c_str(), &st) != 0) return false;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const long limit = config.GetSigAttachSize();
  // A zero or negative limit turns the check off. Example: with a limit of 20000, a 15000-byte
  // file is a signature and a 25000-byte file is kept.
  return size < kNeverSignatureSize && limit > 0 && size < static_cast<std::uint64_t>(limit);
}

HRESULT CSendBtn::AttachEmailBody(OpSendDoc& txn, std::int32_t& documentCount) {
  return Guarded("CSendBtn::AttachEmailBody", [&]() -> HRESULT {
    CBodyPart* body = txn.BodyParts.FindIf([](const CBodyPart& p) { return p.IsMessageBody(); });
    // No body part, or a failed save, makes Guarded return a failure, and nothing is attached.
    CheckTrue(body != nullptr);
    CheckTrue(body->SaveContent(true, true));
    // A plain-text body is a text file, whatever extension a name without a dot would get.
    if (body->Extension != "htm") body->Extension = "txt";
    Check(AttachFile(body->LocalPath, "EmailBody." + body->Extension, &txn));
    // AttachFile appended the new part last; it is remembered so that DropBodyAttachment can
    // remove it when the send does not happen.
    if (const CBodyPart* added = txn.BodyParts.Last()) bodyAttachment_ = added->Item;
    // The item is saved so that the new attachment is part of the mail that the receipt and the
    // wizard see.
    Check(CallMethod(item_.Get(), "Save"));
    txn.Options.BodyAsDocument = 1;
    ++documentCount;
    return S_OK;
  });
}

HRESULT CSendBtn::AttachFile(const std::string& path, const std::string& displayName, OpSendDoc* txn) {
  com::ComPtr<IDispatch> attachments, attachment;
  if (const HRESULT hr = GetProp(item_.Get(), "Attachments", attachments); FAILED(hr)) return hr;
  if (const HRESULT hr = CallMethod(attachments.Get(), "Add",
                                    {com::Variant(path), com::Variant(olByValue), com::Variant(kLastPosition),
                                     com::Variant(displayName)},
                                    attachment);
      FAILED(hr))
    return hr;
  // With a null txn the file is only attached to the item; with one, the attachment is also added
  // as a document part.
  if (txn) {
    std::int32_t index = 0;
    if (const HRESULT hr = GetProp(attachment.Get(), "Index", index); FAILED(hr)) return hr;
    txn->AddBodyPart(attachment, displayName, "Attachment");
  }
  return S_OK;
}

void CSendBtn::FillDraft(OpSendDoc& txn, CSendDraft& draft) {
  std::vector<const CRecip*> recipients;
  for (const CRecip& r : txn.Recipients) recipients.push_back(&r);
  std::reverse(recipients.begin(), recipients.end());  // they were put at the head
  // The third field is true for every recipient not in To, Cc and Bcc alike.
  for (const CRecip* r : recipients) draft.Recipients.push_back({r->Name, r->Email, r->MailType != olTo});
  for (CBodyPart& part : txn.BodyParts) {
    if (part.IsMessageBody()) {
      draft.MailItem = part.Item;
      draft.MailBodyFormat = part.BodyFormat;
    } else {
      // A copy saved for the size check is sent as it is, not saved a second time.
      draft.Attachments.push_back({part.Item, part.Name, TempFile(part.ReleaseLocalFile())});
    }
  }
  draft.BodyAsDocument = txn.Options.BodyAsDocument != 0;
}

std::string CSendBtn::Subject() {
  std::string subject;
  // An unreadable or empty subject is replaced with the resource text for an unspecified subject.
  if (FAILED(GetProp(item_.Get(), "Subject", subject)) || subject.empty()) return ResText(ids::kSubjectUnspecified);
  return subject;
}

void CSendBtn::FlagItemSent() {
  LogBlock block("CSendBtn::FlagItemSent");
  SetUserFlag(item_.Get(), receiptprop::kFlag, true, false, false);
}

HRESULT CSendBtn::FinishSent() {
  DiagLog().Comment("Flagging Item as Sent");
  FlagItemSent();
  DiagLog().Comment("Calling Item's Close Method");
  if (FAILED(CallMethod(item_.Get(), "Close", {com::Variant(olSave)}))) DiagLog().Error("Close Method failed!");
  // Sent again from Deleted Items, the mail stays there: a second Delete would delete it for good.
  if (InDeletedItems()) return S_OK;
  return CallMethod(item_.Get(), "Delete");
}

bool CSendBtn::InDeletedItems() {
  com::ComPtr<IDispatch> ns, deleted, parent;
  std::string deletedId, parentId;
  // True only when every lookup succeeds and the parent folder's EntryID, not empty, equals the
  // Deleted Items EntryID; any failure counts as elsewhere, so FinishSent deletes.
  return CallMethod(app_.Get(), "GetNamespace", {com::Variant("MAPI")}, ns) == S_OK &&
         CallMethod(ns.Get(), "GetDefaultFolder", {com::Variant(olFolderDeletedItems)}, deleted) == S_OK &&
         GetProp(deleted.Get(), "EntryID", deletedId) == S_OK && GetProp(item_.Get(), "Parent", parent) == S_OK &&
         GetProp(parent.Get(), "EntryID", parentId) == S_OK && !deletedId.empty() && deletedId == parentId;
}

bool CSendBtn::Flagged() const {
  std::string flag;
  // The flag is read back as text, and only "True" counts.
  return GetUserProp(item_.Get(), receiptprop::kFlag, flag) == S_OK && flag == "True";
}

std::string CSendBtn::EarlierSend() const {
  std::string maybe;
  // The sent flag is checked before any maybe-sent note; either text is what the user is asked to
  // confirm.
  if (Flagged()) return "this mail was sent for signature before";
  if (GetUserProp(item_.Get(), receiptprop::kMaybeSent, maybe) == S_OK && !maybe.empty())
    return "an earlier send of this mail may have made an envelope (" + maybe + ")";
  return {};
}

namespace {

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  // The time is written in UTC, so the note reads the same whatever the machine's time zone.
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

}  // namespace

bool CSendBtn::MarkSending() {
  // Deliver and DeliverInBrowser go ahead only when this note was stored.
  return SetUserProp(item_.Get(), receiptprop::kMaybeSent, UtcNow() + ": the send began; no answer came back", false,
                     true) == S_OK;
}

void CSendBtn::NotSent() { RemoveUserProp(item_.Get(), receiptprop::kMaybeSent, true); }

void CSendBtn::MaybeSent(const std::string& what) {
  SetUserProp(item_.Get(), receiptprop::kMaybeSent, UtcNow() + ": the request went out, but " + what, false, true);
}

std::string CSendBtn::EntryID() const {
  std::string entryId;
  GetProp(item_.Get(), "EntryID", entryId);
  return entryId;
}

void CSendBtn::ReadAccountDefaults(OpSendDoc& op, const CCredentials& credentials, const std::string& endpoint) {
  // Skipped when the envelope has its own expiry or no receipt is made, since these settings feed
  // only the receipt's due date.
  if (op.Options.ExpireAfter > 0 || !CConfig().GetMakeReceipt()) return;
  OpGASL read(endpoint, credentials);
  read.SetSettings(&op.Options.AccountSettings);
  if (!read.Run(nullptr, 0, 0) || read.ResultCode() != S_OK) {
    // Only the receipt's due date depends on it: the send goes on, the receipt has none.
    DiagLog().CommentText("CSendBtn: the account's settings could not be read: %s", read.FaultString().c_str());
    op.Options.AccountSettings.ExpiresAfter = 0;
  }
}

CSendBtn::Finished CSendBtn::FinishSend(const OpSendDoc& op, bool displayReceipt) {
  Finished finished;
  RemoveUserProp(item_.Get(), receiptprop::kMaybeSent, false);  // it went: the flag says so
  std::string results;
  NotifyGateways(op, results);
  if (CConfig().GetMakeReceipt()) {
    CReceipt receipt(app_, op.Options.ReceiptType);
    receipt.AddAtom(item_.Get(), "MailItem", op.EnvelopeID);
    if (!results.empty()) receipt.SetBodyAppendix(results);
    // Without an expiry of its own the envelope expires when the account says.
    receipt.SetDueInDays(op.Options.ExpireAfter > 0 ? op.Options.ExpireAfter : op.Options.AccountSettings.ExpiresAfter);
    // receiptFailed covers both a failed Generate and a receipt whose EntryID cannot be read.
    if (receipt.Generate(std::nullopt, displayReceipt) != S_OK ||
        GetProp(receipt.Generated().Get(), "EntryID", finished.receiptEntryId) != S_OK)
      finished.receiptFailed = true;
  }
  // The receipt shown, the Outlook Bar opens where its shortcuts lead to the receipts.
  if (displayReceipt && CConfig().GetGotoShortcuts()) CShortcutGroup::Show(app_.Get());
  // FinishSent runs last, after the receipt was made from the item; its failure only sets
  // itemNotMoved.
  finished.itemNotMoved = FAILED(FinishSent());
  return finished;
}

void CSendBtn::ShowError(const std::string& text) {
  // When prompts_ is set it shows the error; otherwise the button's own ShowError does.
  if (prompts_) prompts_->Error(text);
  else CCmdBtn::ShowError(text);
}

// What the button does before its click took place (the item saved, its recipients resolved):
// the recipients, the documents, and the questions they raise.
bool CSendBtn::ReadItem(OpSendDoc& scan, std::int32_t& documentCount) {
  if (FAILED(CollectRecipients(scan))) {
    prompts_->Error(Problem());
    return false;
  }
  documentCount = 0;
  std::vector<std::string> rejected;
  ScanAttachments(scan, documentCount, rejected);
  CConfig config;
  // The setting is cleared when the user ticks the box, even if the user then declines to go on.
  if (!rejected.empty() && config.GetShowAttachWarning()) {
    bool dontWarnAgain = false;
    const bool proceed = prompts_->LeaveOut(rejected, dontWarnAgain);
    if (dontWarnAgain) config.SetShowAttachWarning(false);
    if (!proceed) return false;
  }
  if (documentCount > 0) return true;
  constexpr long kTemplate = 0, kAsk = 2;  // 1: the mail's text
  long source = config.GetDocSrc();
  // kAsk asks on each send; with "always" ticked, the choice is stored so later sends take it
  // without asking.
  if (source == kAsk) {
    bool always = false;
    const std::optional<long> chosen = prompts_->DocumentSource(always);
    if (!chosen) return false;
    if (always) config.SetDocSrc(*chosen);
    source = *chosen;
  }
  // With no documents and the template source chosen, the send goes on, and the wizard supplies
  // the document.
  if (source == kTemplate) return true;  // the wizard's template page
  if (FAILED(AttachEmailBody(scan, documentCount))) {
    prompts_->Error("The mail's text could not be made into a document.");
    return false;
  }
  return true;
}

void CSendBtn::FlagAndClose() {
  FlagItemSent();
  CallMethod(item_.Get(), "Close", {com::Variant(olSave)});
}

// Only a flag this broadcast added is removed; a flag from an earlier send stays.
void CSendBtn::UndoFlag(bool wasFlagged) {
  if (!wasFlagged) RemoveUserProp(item_.Get(), receiptprop::kFlag, true);
}

void CSendBtn::DropBodyAttachment() {
  if (!bodyAttachment_) return;
  // The item is saved after the delete, so the removal is kept.
  CallMethod(bodyAttachment_.Get(), "Delete");
  CallMethod(item_.Get(), "Save");
  bodyAttachment_ = nullptr;
}

// The request, marked on the item before it goes: a send whose answer is lost is "maybe sent"
// and the next one asks first.
bool CSendBtn::Deliver(std::unique_ptr<OpSendDoc> op) {
  if (!MarkSending()) {
    prompts_->Error("The mail could not be marked as being sent; nothing was sent.");
    return false;
  }
  bool cancelled = false;
  prompts_->Run(*op, cancelled);
  // A send counts as made only with a success code and an envelope id; either alone is not enough.
  const bool sent = op->ResultCode() == S_OK && !op->EnvelopeID.empty();
  // A possible carry-out is checked before plain failure, so a lost answer rewrites the mark
  // instead of clearing it.
  if (!sent && op->MaybeCarriedOut()) {
    MaybeSent("no answer said whether the envelope was made");
    prompts_->Error("The request went out whole, but no answer said whether the envelope was made. It may exist: "
                    "look for it on the service before sending again. The mail is marked, and its next send asks "
                    "first.");
    return false;
  }
  if (!sent) {
    NotSent();
    // A cancelled run clears the mark without an error message.
    if (!cancelled)
      prompts_->Error(op->FaultString().empty() ? std::string("The send failed; nothing was sent.") : op->FaultString());
    return false;
  }
  const Finished finished = FinishSend(*op, CConfig().GetShowReceipt());
  if (finished.receiptFailed) prompts_->Error("The envelope went out, but its receipt could not be made.");
  return true;
}

// The envelope is created, its page opened for the user to place the tabs and send it; only
// an envelope that went out ends the mail. One left "Created" keeps the mail, and says so.
bool CSendBtn::DeliverInBrowser(std::unique_ptr<OpSendDoc> op, const CCredentials& record, const std::string& endpoint) {
  if (!MarkSending()) {
    prompts_->Error("The mail could not be marked as being sent; nothing was sent.");
    return false;
  }
  CStepList steps = BuildBrowserSteps(std::move(op), endpoint, record);
  const bool ran = prompts_->RunSteps(steps);
  OpSendDoc& txn = TransactionOf(steps);
  // Without an envelope id, the mark is cleared unless the request may have been carried out.
  if (txn.EnvelopeID.empty()) {
    txn.MaybeCarriedOut() ? MaybeSent("no answer said whether the envelope was made") : NotSent();
    return false;
  }
  // The last step's operation is cast to OpReqStat, and its status decides whether the mail is
  // finished.
  const CEnvStat& envelope = static_cast<const OpReqStat&>(*steps.back()->Op).Status();
  const std::string& status = envelope.Status;
  // A failed run, or an envelope that did not go out, keeps the mail and rewrites the mark with
  // the envelope id and the last status.
  if (!ran || !envelope.WentOut()) {
    MaybeSent("envelope " + txn.EnvelopeID + " was created; " +
              (status.empty() ? std::string("not known to be sent") : "it was " + status + " when last asked"));
    prompts_->Error("The envelope " + txn.EnvelopeID + " was created but not sent" +
                    (status.empty() ? std::string() : " (it is " + status + ")") +
                    ". Send it from its page on the service, or void it there. The mail stays as it was, marked: "
                    "its next send asks first.");
    return false;
  }
  const Finished finished = FinishSend(txn, CConfig().GetShowReceipt());
  if (finished.receiptFailed) prompts_->Error("The envelope went out, but its receipt could not be made.");
  return true;
}

// One envelope per target, sent by the broadcast agent once the user confirmed: the mail is
// flagged and kept; the agent makes the receipts.
bool CSendBtn::Broadcast(std::unique_ptr<OpSendDoc> op, const CCredentials& record) {
  if (!prompts_->ConfirmBroadcast(*op)) return false;
  // Read before the hand-over, so that takenBack removes only a flag this broadcast set.
  const bool wasFlagged = Flagged();
  CBroadcastSend broadcast;
  const auto outcome = broadcast.HandOver(
      *op, record, EntryID(), [this] { FlagAndClose(); }, [this, wasFlagged] { UndoFlag(wasFlagged); });
  switch (outcome) {
    case CBroadcastSend::Outcome::Taken:
      return true;
    case CBroadcastSend::Outcome::Unprepared:
      prompts_->Error(ResText(ids::kBroadcastUnprepared));
      return false;
    case CBroadcastSend::Outcome::Unwritten:
      prompts_->Error("The broadcast could not be handed over (its directive could not be written); nothing was sent.");
      return false;
    case CBroadcastSend::Outcome::NotStarted:
      prompts_->Error("The broadcast agent (vlrProxy) could not be started; nothing was sent, the mail stays as it was.");
      return false;
    case CBroadcastSend::Outcome::Unheard:
      prompts_->Error("The broadcast agent was started but did not say that it took the broadcast; it may still be "
                      "sending. The mail stays flagged: run vlrProxy on " + broadcast.Directive() + " to see where it stands.");
      return false;
  }
  return false;
}

void CSendBtn::OnClick() {
  LogBlock block("CSendBtn::OnClick");
  // Without prompts_ nothing can be asked, so the click does nothing.
  if (!prompts_) return;
  // An item given at construction is used; otherwise the current item is fetched.
  if (!item_) item_ = CurrentItem();
  if (!item_) return;
  bool sent = false;
  try {
    // An earlier send, or a maybe-sent note, must be confirmed before the item is read.
    if (const std::string earlier = EarlierSend(); !earlier.empty() && !prompts_->SendAgain(earlier)) return;
    // A scratch operation with no endpoint or credentials, used only to collect the recipients and
    // the parts.
    OpSendDoc scan({}, CCredentials{});
    std::int32_t documentCount = 0;
    if (ReadItem(scan, documentCount)) {
      CSendDraft draft;
      draft.Subject = Subject();
      FillDraft(scan, draft);
      sent = Send(draft, documentCount);
    }
  } catch (const std::exception& e) {
    DiagLog().CommentText("CSendBtn::OnClick: %s", e.what());
  }
  // Any click that did not send removes the EmailBody attachment that AttachEmailBody added, also
  // after an exception.
  if (!sent) DropBodyAttachment();
}

// What the wizard gave the mail goes on the item too: the chosen definition's subject for a mail
// without one, its message for a mail without a text (the receipt embeds the mail as it went).
void CSendBtn::ApplyWizardResults(const CSendDraft& draft) {
  bool changed = false;
  // The subject is written only when it differs from the item's own subject (or from the
  // unspecified text).
  if (draft.Subject && *draft.Subject != Subject())
    changed |= PutProp(item_.Get(), "Subject", *draft.Subject) == S_OK;
  if (draft.Message) changed |= PutProp(item_.Get(), "Body", *draft.Message) == S_OK;
  if (changed) CallMethod(item_.Get(), "Save");
}

// Logs in, runs the wizard, and takes the road it chose.
bool CSendBtn::Send(CSendDraft& draft, std::int32_t documentCount) {
  CCredentials record;
  std::string endpoint;
  DiagLog().Comment("Calling Protocol Login");
  if (!prompts_->Login(record, endpoint)) return false;
  DiagLog().Comment("Calling Send Wizard");
  SendRoad road = SendRoad::Direct;
  if (prompts_->Wizard(draft, documentCount, record, road) != S_OK) return false;
  ApplyWizardResults(draft);
  // Prepare and Fill failures both leave their reason in draft.Problem() for the message.
  if (FAILED(draft.Prepare())) {
    prompts_->Error(draft.Problem());
    return false;
  }
  auto op = std::make_unique<OpSendDoc>(endpoint, record);
  if (FAILED(draft.Fill(*op))) {
    prompts_->Error(draft.Problem());
    return false;
  }
  switch (road) {
    // Broadcast skips ReadAccountDefaults, since the agent makes the receipts.
    case SendRoad::Broadcast:
      return Broadcast(std::move(op), record);
    case SendRoad::Browser:
      ReadAccountDefaults(*op, record, endpoint);
      return DeliverInBrowser(std::move(op), record, endpoint);
    case SendRoad::Direct:
      break;
  }
  ReadAccountDefaults(*op, record, endpoint);
  return Deliver(std::move(op));
}
