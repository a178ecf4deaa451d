#pragma once
// A mail item on the send road: what it brings to a send (its To recipients as signers, its Cc
// recipients as carbon copies, its attachments as documents, its subject and its body as the
// message), and what becomes of it once the envelope went out (flagged "Attestra", saved,
// closed and deleted: it lives on in the receipt).
#include <string>

#include "foundation/dispatcher.h"
#include "operations/senddraft.h"

class CMailItemSend : public CDispatcher {
 public:
  explicit CMailItemSend(com::ComPtr<IDispatch> item) : item_(std::move(item)) {}

  // Fills the draft from the item (recipients, attachments, subject, body). S_OK, or a failure
  // with `problem` saying why (a Bcc recipient, one without an address, an unreadable item).
  HRESULT FillDraft(CSendDraft& draft, std::string& problem);
  // The "Attestra" yes/no user property set to true (failures are ignored, as the send
  // command does).
  void FlagItemSent();
  // Flags, saves and closes the item, then deletes it (to Deleted Items).
  HRESULT FinishSent();

  IDispatch* Item() const { return item_.Get(); }

 private:
  com::ComPtr<IDispatch> item_;
};
