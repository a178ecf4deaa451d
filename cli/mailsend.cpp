#include "cli/mailsend.h"

#include <cstdio>
#include <ctime>

#include "addin/receipts/receipt.h"
#include "addin/send/gateways.h"
#include "cli/args.h"
#include "cli/output.h"
#include "cli/questions.h"
#include "foundation/config.h"
#include "foundation/diaglog.h"
#include "foundation/stringtable.h"
#include "operations/opgasl.h"
#include "operations/protocol.h"
#include "operations/mail/senddraft.h"
#include "transport/webapi.h"

namespace {

constexpr const char* kVerb = "send";
constexpr long kDocSrcTemplate = 0, kDocSrcBody = 1, kDocSrcAsk = 2;

}  // namespace

MailSend::MailSend(Mailbox& box, com::ComPtr<IDispatch> item)
    : box_(box), button_(box.Application(), std::move(item)), scan_({}, CCredentials{}) {}

int MailSend::Read(const MailAnswers& answers, CSendDraft& draft) {
  // What the button does before its click: the item saved, its recipients resolved against the
  // address books as they are now (a contact added after the mail was written counts).
  com::ComPtr<IDispatch> recipients;
  if (FAILED(CDispatcher::CallMethod(button_.Item(), "Save")) ||
      FAILED(CDispatcher::GetProp(button_.Item(), "Recipients", recipients)) ||
      FAILED(CDispatcher::CallMethod(recipients.Get(), "ResolveAll")))
    return Refuse(kVerb, "the mail could not be saved and its recipients resolved", kExitFailure);
  if (FAILED(button_.CollectRecipients(scan_))) return Refuse(kVerb, button_.Problem());
  std::int32_t documentCount = 0;
  std::vector<std::string> rejected;
  button_.ScanAttachments(scan_, documentCount, rejected);
  if (const int status = CheckAttachments(answers, rejected)) return status;
  if (!draft.Subject) draft.Subject = button_.Subject();
  if (documentCount == 0)
    if (const int status = ChooseDocument(answers, documentCount)) return status;
  CSendBtn::FillDraft(scan_, draft);
  return kExitOk;
}

// Attachments of types that may not be sent are left out only when the user agrees.
int MailSend::CheckAttachments(const MailAnswers& answers, const std::vector<std::string>& rejected) {
  CConfig config;
  if (rejected.empty() || !config.GetShowAttachWarning()) return kExitOk;
  std::string names;
  for (const std::string& name : rejected) names += "\n  " + (name.empty() ? std::string("(no name)") : Shown(name));
  if (answers.noWarnAgain) config.SetShowAttachWarning(false);
  std::optional<bool> proceed;
  if (answers.yes) {
    proceed = true;
  } else if (CanAsk()) {
    std::fprintf(stderr,
                 "The current message has one or more attachments of an unsupported type.\n"
                 "The following attachments will be ignored:%s\n",
                 names.c_str());
    proceed = AskYesNo("Do you wish to proceed with the send operation?");
  }
  if (!proceed)
    return Refuse(kVerb, "the mail has attachments of a type that cannot be sent:" + names +
                             "\n(--yes sends without them; the setting FileTypes lists the types that can be sent)");
  if (!*proceed) return Refuse(kVerb, "nothing was sent");
  return kExitOk;
}

// A mail without documents: its body becomes the document, or (in the add-in's wizard) a
// template supplies them.
int MailSend::ChooseDocument(const MailAnswers& answers, std::int32_t& documentCount) {
  long source = CConfig().GetDocSrc();
  if (answers.docSrc) {
    source = *answers.docSrc;
  } else if (source == kDocSrcAsk) {
    std::optional<int> chosen;
    if (CanAsk())
      chosen = AskChoice("Please identify the type of the document you would like to have signed.",
                         {ResText(ids::kDocSrcTemplate), ResText(ids::kDocSrcBody)});
    if (!chosen)
      return Refuse(kVerb, "the mail has no attachment to sign: say what to sign with --doc-src body (the mail's "
                           "text) or --doc-src template");
    source = *chosen;
  }
  if (source == kDocSrcTemplate)
    return Refuse(kVerb, "the mail has no attachment to sign, and a template is chosen only in the add-in's wizard "
                         "(--doc-src body sends the mail's text as the document)");
  if (FAILED(button_.AttachEmailBody(scan_, documentCount)))
    return Refuse(kVerb, "the mail's text could not be made into a document", kExitFailure);
  return kExitOk;
}

void MailSend::ReadAccountDefaults(OpSendDoc& op, const CCredentials& credentials) {
  if (op.Options.ExpireAfter > 0 || !CConfig().GetMakeReceipt()) return;
  OpGASL read(TheApi()->Endpoint(), credentials);
  read.SetSettings(&op.Options.AccountSettings);
  if (!read.Run(nullptr, 0, 0) || read.ResultCode() != S_OK) {
    // Only the receipt's due date depends on it: the send goes on, the receipt has none.
    DiagLog().CommentText("vlr send: the account's settings could not be read: %s", read.FaultString().c_str());
    op.Options.AccountSettings.ExpiresAfter = 0;
  }
}

int MailSend::Finish(const OpSendDoc& op) {
  CDispatcher::RemoveUserProp(button_.Item(), receiptprop::kMaybeSent, false);  // it went: the flag says so
  std::string results;
  NotifyGateways(op, results);
  if (CConfig().GetMakeReceipt()) {
    CReceipt receipt(box_.Application(), op.Options.ReceiptType);
    receipt.AddAtom(button_.Item(), "MailItem", op.EnvelopeID);
    if (!results.empty()) receipt.SetBodyAppendix(results);
    // Without an expiry of its own the envelope expires when the account says.
    receipt.SetDueInDays(op.Options.ExpireAfter > 0 ? op.Options.ExpireAfter : op.Options.AccountSettings.ExpiresAfter);
    std::string entryId;
    if (receipt.Generate(std::nullopt, false) == S_OK &&
        CDispatcher::GetProp(receipt.Generated().Get(), "EntryID", entryId) == S_OK)
      std::printf("Receipt: %s\n", entryId.c_str());
    else
      std::fprintf(stderr, "vlr send: the envelope went out, but its receipt could not be made\n");
  }
  if (FAILED(button_.FinishSent())) std::fprintf(stderr, "vlr send: the mail could not be moved to Deleted Items\n");
  return kExitOk;
}

void MailSend::FlagAndClose() {
  button_.FlagItemSent();
  CDispatcher::CallMethod(button_.Item(), "Close", {com::Variant(0)});
}

namespace {

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

}  // namespace

bool MailSend::Flagged() const {
  std::string flag;
  return CDispatcher::GetUserProp(button_.Item(), receiptprop::kFlag, flag) == S_OK && flag == "True";
}

std::string MailSend::EarlierSend() const {
  std::string maybe;
  if (Flagged()) return "this mail was sent for signature before";
  if (CDispatcher::GetUserProp(button_.Item(), receiptprop::kMaybeSent, maybe) == S_OK && !maybe.empty())
    return "an earlier send of this mail may have made an envelope (" + maybe + ")";
  return {};
}

bool MailSend::MarkSending() {
  return CDispatcher::SetUserProp(button_.Item(), receiptprop::kMaybeSent,
                                  UtcNow() + ": the send began; no answer came back", false, true) == S_OK;
}

void MailSend::NotSent() { CDispatcher::RemoveUserProp(button_.Item(), receiptprop::kMaybeSent, true); }

void MailSend::MaybeSent(const std::string& what) {
  CDispatcher::SetUserProp(button_.Item(), receiptprop::kMaybeSent,
                           UtcNow() + ": the request went out, but " + what, false, true);
}

void MailSend::UndoFlag(bool wasFlagged) {
  if (!wasFlagged) CDispatcher::RemoveUserProp(button_.Item(), receiptprop::kFlag, true);
}

std::string MailSend::EntryID() const {
  std::string entryId;
  CDispatcher::GetProp(button_.Item(), "EntryID", entryId);
  return entryId;
}
