/*
 * Reads an Outlook mail item into a CSendDraft and finishes the item after the send. FillDraft
 * walks the 1-based Recipients and Attachments collections inside Guarded, so a failing Check ends
 * it with that failure. A Bcc recipient or an address without '@' ends it with E_INVALIDARG and a
 * text in problem. FinishSent flags the item, then saves and closes it, then deletes it.
 */
#include "addin/send/mailitem.h"

#include "addin/receipts/receipt.h"
#include "foundation/diaglog.h"
#include "foundation/guard.h"
#include "platform/win/text.h"

namespace {

constexpr int olTo = 1, olCC = 2, olBCC = 3;
constexpr int olSave = 0;

}  // namespace

HRESULT CMailItemSend::FillDraft(CSendDraft& draft, std::string& problem) {
  return Guarded("CMailItemSend::FillDraft", [&]() -> HRESULT {
    IDispatch* item = item_.Get();
    com::ComPtr<IDispatch> recipients, attachments;
    std::int32_t count = 0;
    Check(GetProp(item, "Recipients", recipients));
    Check(GetProp(recipients.Get(), "Count", count));
    for (std::int32_t i = 1; i <= count; ++i) {
      com::ComPtr<IDispatch> r;
      Check(CallMethod(recipients.Get(), "Item", {com::Variant(i)}, r));
      std::int32_t type = olTo;
      std::string name, address;
      // Type, Name and Address are read without Check; a recipient whose type cannot be read
      // counts as To.
      GetProp(r.Get(), "Type", type);
      GetProp(r.Get(), "Name", name);
      GetProp(r.Get(), "Address", address);
      if (type == olBCC) {
        problem = "the mail has a Bcc recipient (" + name + "): an envelope has no blind copies";
        return E_INVALIDARG;
      }
      // Any address without an '@' stops the fill, and the recipient's name goes into problem.
      if (address.find('@') == std::string::npos) {
        problem = "the recipient '" + name + "' has no e-mail address";
        return E_INVALIDARG;
      }
      // The display name falls back to the address; only Cc recipients are marked common.
      draft.Recipients.push_back({name.empty() ? address : name, address, type == olCC});
    }
    Check(GetProp(item, "Attachments", attachments));
    Check(GetProp(attachments.Get(), "Count", count));
    for (std::int32_t i = 1; i <= count; ++i) {
      CSendDraft::Attachment a;
      Check(CallMethod(attachments.Get(), "Item", {com::Variant(i)}, a.item));
      // FileName is tried first; a failed read or an empty result falls back to DisplayName.
      if (GetProp(a.item.Get(), "FileName", a.name) != S_OK || a.name.empty()) GetProp(a.item.Get(), "DisplayName", a.name);
      a.name = win::FileNameText(a.name);
      draft.Attachments.push_back(std::move(a));
    }
    std::string subject;
    // A subject already on the draft is kept; the item's subject fills only an empty one.
    if (GetProp(item, "Subject", subject) == S_OK && !draft.Subject) draft.Subject = subject;
    draft.MailItem = item_;
    GetProp(item, "BodyFormat", draft.MailBodyFormat);
    return S_OK;
  });
}

void CMailItemSend::FlagItemSent() {
  LogBlock block("CSendBtn::FlagItemSent");
  SetUserFlag(item_.Get(), receiptprop::kFlag, true, false, false);
}

HRESULT CMailItemSend::FinishSent() {
  DiagLog().Comment("Flagging Item as Sent");
  FlagItemSent();
  DiagLog().Comment("Calling Item's Close Method");
  // olSave (0) saves the changes while closing. A failed Close is only logged; Delete still runs,
  // and its result is returned.
  if (FAILED(CallMethod(item_.Get(), "Close", {com::Variant(olSave)}))) DiagLog().Error("Close Method failed!");
  return CallMethod(item_.Get(), "Delete");
}
