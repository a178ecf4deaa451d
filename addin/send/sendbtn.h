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

#include <memory>
#include <optional>

#include "addin/host/cmdbtn.h"
#include "addin/steps/stepop.h"
#include "addin/send/recipid.h"
#include "operations/opsenddoc.h"

class CSendDraft;

// How the envelope goes once the wizard finished: sent at once behind a progress dialog,
// created and then placed and sent in the browser, or one per recipient by the broadcast agent.
enum class SendRoad { Direct, Browser, Broadcast };

// What the send command asks and tells the person at the screen (the add-in's dialogs), and
// the parts that need a screen: the log-in and the request run behind its progress.
class CSendPrompts {
 public:
  virtual ~CSendPrompts() = default;
  // The send wizard over the draft (the mail's recipients and documents read; `documentCount`
  // 0: a blueprint or a template brings the documents): what it settles goes into the draft.
  // S_OK when it finished, HRESULT_FROM_WIN32(ERROR_CANCELLED) when the user left it.
  virtual HRESULT Wizard(CSendDraft& draft, std::int32_t documentCount, const CCredentials& record,
                         SendRoad& road) = 0;
  // The broadcast's confirmation (subject, documents, targets and common recipients).
  virtual bool ConfirmBroadcast(const OpSendDoc& op) = 0;
  // The browser road's steps, run in their window; true when the runner ended well.
  virtual bool RunSteps(CStepList& steps) = 0;
  // The mail was sent before, or an earlier send may have made an envelope: send it again?
  virtual bool SendAgain(const std::string& earlier) = 0;
  // Attachments of types that cannot be sent: go on without them? `dontWarnAgain` is set when
  // the person asked not to be warned again.
  virtual bool LeaveOut(const std::vector<std::string>& rejected, bool& dontWarnAgain) = 0;
  // The mail has no attachment: 0 a template, 1 the mail's text; nothing when cancelled.
  // `always` is set when the choice is to be kept.
  virtual std::optional<long> DocumentSource(bool& always) = 0;
  // Logs in (asking for the credentials when needed) and connects to the service; false ends
  // the send (what went wrong was said).
  virtual bool Login(CCredentials& record, std::string& endpoint) = 0;
  // Runs the request with its progress shown. `cancelled`: the person stopped it.
  virtual void Run(OpSendDoc& op, bool& cancelled) = 0;
  virtual void Error(const std::string& text) = 0;
};

class CSendBtn : public CCmdBtn {
 public:
  // `application`: the mail client's Application; `item`: the mail item being sent (a button
  // in a compose window takes its window's item when clicked).
  explicit CSendBtn(com::ComPtr<IDispatch> application, com::ComPtr<IDispatch> item = {});

  // The click's questions and screen; a button without them sends nothing.
  void SetPrompts(std::shared_ptr<CSendPrompts> prompts) { prompts_ = std::move(prompts); }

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
  // A broadcast handed to the agent: the item flagged, saved and closed (it stays where it is);
  // the agent did not take it: the flag goes again unless the item had it before.
  void FlagAndClose();
  void UndoFlag(bool wasFlagged);

  // The item carries the "Attestra" flag (sent, or handed to the agent).
  bool Flagged() const;
  // What is known of an earlier send of this mail, as a sentence; empty when nothing is.
  std::string EarlierSend() const;
  // Before the request goes out the mail is marked as maybe sent, so that a send whose answer
  // never comes, or a program killed meanwhile, leaves word on it. False when the mark cannot
  // be saved (then nothing may go out).
  bool MarkSending();
  // The outcome is known: nothing went out (the mark goes), or it is unknown (the mark says
  // when and what is known).
  void NotSent();
  void MaybeSent(const std::string& what);
  // The account's defaults into `op` when the receipt will need them (its due date when the
  // envelope has no expiry of its own); a failure leaves the receipt without a due date.
  void ReadAccountDefaults(OpSendDoc& op, const CCredentials& credentials, const std::string& endpoint);
  // After the send: the gateways hear of it, the receipt (when MakeReceipt says so) gets the
  // mail embedded and the gateways' results, then the mail is flagged and moved to Deleted
  // Items. Failures here do not undo the send: they are said in the outcome.
  struct Finished {
    std::string receiptEntryId;  // empty when no receipt was made
    bool receiptFailed = false, itemNotMoved = false;
  };
  Finished FinishSend(const OpSendDoc& op, bool displayReceipt);

  IDispatch* Item() const { return item_.Get(); }
  std::string EntryID() const;
  const std::string& Problem() const { return problem_; }
  std::int32_t SignerCount() const { return signerCount_; }

 protected:
  ~CSendBtn() override;
  bool CanInvoke() override { return !IsOffline(true); }
  // The whole command on the item: checks, questions, log-in, the request behind its progress,
  // then the receipt and the item's end. The direct road; the wizard's roads come with it.
  void OnClick() override;
  void ShowError(const std::string& text) override;

 private:
  // OnClick's steps; false ends the command.
  bool ReadItem(OpSendDoc& scan, std::int32_t& documentCount);
  bool Send(CSendDraft& draft, std::int32_t documentCount);
  void ApplyWizardResults(const CSendDraft& draft);
  bool Deliver(std::unique_ptr<OpSendDoc> op);
  bool DeliverInBrowser(std::unique_ptr<OpSendDoc> op, const CCredentials& record, const std::string& endpoint);
  bool Broadcast(std::unique_ptr<OpSendDoc> op, const CCredentials& record);
  // A send that did not happen takes the mail's text back off its attachments.
  void DropBodyAttachment();
  bool InDeletedItems();
  HRESULT ExpandList(IDispatch* entry, std::int32_t type, OpSendDoc& txn, bool& addressFound);
  // The recipient already taken with `email` becomes a signer (a To entry wins over Cc).
  void PromoteToSigner(OpSendDoc& txn, const std::string& email);
  HRESULT Fail(HRESULT code, std::string problem);

  com::ComPtr<IDispatch> app_, item_;
  std::shared_ptr<CSendPrompts> prompts_;
  std::int32_t signerCount_ = 0;
  std::set<std::string> expandedLists_;  // lists expanded in this send: each goes once
  std::set<std::string> addresses_;      // addresses taken (lower case): each person goes once
  com::ComPtr<IDispatch> bodyAttachment_;  // the mail's text attached as its document
  std::string problem_;
};
