#pragma once
// The send command on one mail item: its recipients resolved into service recipients with
// SMTP addresses and proper names (users, contacts, Exchange users through the directory,
// distribution lists and contact groups expanded), its attachments into the documents to sign
// (types the settings allow, signature images left out, the message body when it is to be the
// document), and what becomes of the item once the envelope went out (flagged "Attestra",
// closed and deleted: it lives on in the receipt).
//
// The transaction these steps fill is an OpSendDoc; recipients go to the head of its list, as
// the wizard expects (it restores the mail's order).
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "addin/send/recipid.h"
#include "foundation/dispatcher.h"
#include "operations/opsenddoc.h"

class CSendDraft;

class CSendBtn : public CDispatcher {
 public:
  // `application`: the mail client's Application; `item`: the mail item being sent.
  CSendBtn(com::ComPtr<IDispatch> application, com::ComPtr<IDispatch> item);

  // Every recipient of the item into `txn`. S_OK, or a failure with Problem() saying what the
  // user must mend (an invalid recipient, none with an address, none in To, a Bcc recipient).
  HRESULT CollectRecipients(OpSendDoc& txn);
  // One recipient (or, below the top level, an address entry) into `txn`; lists are expanded,
  // each once. `addressFound` is set when an address was found.
  HRESULT ResolveRecip(IDispatch* object, CRecipID& id, std::int32_t type, OpSendDoc& txn, bool& addressFound,
                       bool topLevel);
  HRESULT AddressEntryToRecip(IDispatch* entry, CRecipID& id, std::int32_t type, OpSendDoc& txn, bool& addressFound);
  // The full name of the contact behind a recipient of the contacts address book, into `id`;
  // anything else leaves `id` as it is.
  void LookupContactName(IDispatch* recipient, CRecipID& id);
  // "Ann Archer (ann@x.test)" and the like become "Ann Archer"; names without an at sign stay.
  static std::string CleanDisplayName(const std::string& name);

  // The message body part and the attachments that may be sent into `txn`; `documentCount`
  // counts the documents, `rejected` gets the file names of those that may not.
  void ScanAttachments(OpSendDoc& txn, std::int32_t& documentCount, std::vector<std::string>& rejected);
  // A small image of a type the settings name as signature images (below their size).
  bool IsSignatureAttachment(CBodyPart& part, const std::string& extension);
  // The message body, saved to a file, becomes an attachment of the item and a document.
  HRESULT AttachEmailBody(OpSendDoc& txn, std::int32_t& documentCount);
  // Adds the file to the item's attachments (and, with `txn`, as a document).
  HRESULT AttachFile(const std::string& path, const std::string& displayName, OpSendDoc* txn);

  // The scanned transaction's recipients (in the mail's order), documents and message body
  // into a draft of the command line's send.
  static void FillDraft(OpSendDoc& txn, CSendDraft& draft);
  // The item's subject, or "subject unspecified".
  std::string Subject();
  // The "Attestra" yes/no user property set to true (failures are ignored).
  void FlagItemSent();
  // Flags, saves and closes the item, then deletes it (to Deleted Items).
  HRESULT FinishSent();

  IDispatch* Item() const { return item_.Get(); }
  const std::string& Problem() const { return problem_; }
  std::int32_t SignerCount() const { return signerCount_; }

 private:
  bool InDeletedItems();
  HRESULT ExpandList(IDispatch* entry, std::int32_t type, OpSendDoc& txn, bool& addressFound);
  // The recipient already taken with `email` becomes a signer (a To entry wins over Cc).
  void PromoteToSigner(OpSendDoc& txn, const std::string& email);
  HRESULT Fail(HRESULT code, std::string problem);

  com::ComPtr<IDispatch> app_, item_;
  std::int32_t signerCount_ = 0;
  std::set<std::string> expandedLists_;  // lists expanded in this send: each goes once
  std::set<std::string> addresses_;      // addresses taken (lower case): each person goes once
  std::string problem_;
};
