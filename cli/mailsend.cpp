#include "cli/mailsend.h"

#include <cstdio>

#include "addin/receipts/receipt.h"
#include "addin/send/gateways.h"
#include "cli/args.h"
#include "cli/questions.h"
#include "foundation/config.h"
#include "foundation/stringtable.h"
#include "operations/senddraft.h"

namespace {

constexpr const char* kVerb = "send";
constexpr long kDocSrcTemplate = 0, kDocSrcBody = 1, kDocSrcAsk = 2;

}  // namespace

MailSend::MailSend(Mailbox& box, com::ComPtr<IDispatch> item)
    : box_(box), button_(box.Application(), std::move(item)), scan_({}, CCredentials{}) {}

int MailSend::Read(const MailAnswers& answers, CSendDraft& draft) {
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
  for (const std::string& name : rejected) names += "\n  " + (name.empty() ? std::string("(no name)") : name);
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

int MailSend::Finish(const OpSendDoc& op) {
  std::string results;
  NotifyGateways(op, results);
  if (CConfig().GetMakeReceipt()) {
    CReceipt receipt(box_.Application(), op.Options.ReceiptType);
    receipt.AddAtom(button_.Item(), "MailItem", op.EnvelopeID);
    if (!results.empty()) receipt.SetBodyAppendix(results);
    receipt.SetDueInDays(op.Options.ExpireAfter);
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

std::string MailSend::EntryID() const {
  std::string entryId;
  CDispatcher::GetProp(button_.Item(), "EntryID", entryId);
  return entryId;
}
