#pragma once
// The mail-item road of 'vlr send --item': the send command's reading of a mail item (its
// recipients resolved, its attachments checked, its body as the document when asked), with the
// send-time questions asked on a terminal or answered by flags; and, once the envelope went
// out, the receipt and the item's end.
#include <optional>
#include <string>

#include "addin/send/sendbtn.h"
#include "cli/mailbox.h"
#include "operations/opsenddoc.h"

class CSendDraft;

// The answers given on the command line.
struct MailAnswers {
  bool yes = false;          // --yes: go on without the attachments that cannot be sent
  bool noWarnAgain = false;  // --no-warn-again: do not warn about such attachments again
  std::optional<long> docSrc;  // --doc-src: 0 template, 1 the mail's body
  bool templateGiven = false;  // --template: it brings the documents of a mail without any
};

class MailSend {
 public:
  MailSend(Mailbox& box, com::ComPtr<IDispatch> item);

  // Reads the mail into the draft. 0, or the exit status with the reason said.
  int Read(const MailAnswers& answers, CSendDraft& draft);
  // The account's defaults into `op` when the receipt will need them (its due date when the
  // envelope has no expiry of its own); a failure leaves the receipt without a due date.
  void ReadAccountDefaults(OpSendDoc& op, const CCredentials& credentials);
  // After the send: the gateways hear of it, the receipt (when MakeReceipt says so) gets the
  // mail embedded and the gateways' results, then the mail is flagged and moved to Deleted
  // Items. Always 0: the envelope went out.
  int Finish(const OpSendDoc& op);
  // The broadcast road's end: the mail flagged "Attestra" and closed with saving (not deleted:
  // no receipt is made here).
  void FlagAndClose();
  // The broadcast did not start: the flag goes again, unless the mail had it before.
  void UndoFlag(bool wasFlagged);
  std::string EntryID() const;

  // The mail carries the "Attestra" flag (sent, or handed to the agent).
  bool Flagged() const;
  // What is known of an earlier send of this mail, as a sentence; empty when nothing is.
  std::string EarlierSend() const;
  // Before the request goes out the mail is marked as maybe sent, so that a send whose answer
  // never comes, or a vlr killed meanwhile, leaves word on it. False when the mark cannot be
  // saved (then nothing may go out).
  bool MarkSending();
  // The outcome is known: nothing went out (the mark goes), or it is unknown (the mark says
  // when and what is known).
  void NotSent();
  void MaybeSent(const std::string& what);

 private:
  int CheckAttachments(const MailAnswers& answers, const std::vector<std::string>& rejected);
  int ChooseDocument(const MailAnswers& answers, std::int32_t& documentCount);

  Mailbox& box_;
  com::ComPtr<CSendBtn> button_;
  OpSendDoc scan_;  // what the reading found: recipients, message body, documents
};
