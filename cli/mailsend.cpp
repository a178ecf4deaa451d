/*
 * Drives the add-in's send button (CSendBtn) on one mail item without a click, for the send verb.
 * Read saves the item and resolves its recipients. It collects recipients and attachments into
 * `scan_`, settles unsendable attachments and the document source from flags or terminal
 * questions, and at its end copies `scan_` into the draft. ReadAccountDefaults and Finish hand an
 * OpSendDoc to the button for the receipt and the item's end. The flag and mark methods forward to
 * the button to record whether the mail was, or may have been, sent.
 */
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
// The values of the DocSrc setting and of --doc-src: 0 a template, 1 the mail's body, 2 ask each
// time. They match the order of AskChoice's two answers.
constexpr long kDocSrcTemplate = 0, kDocSrcBody = 1, kDocSrcAsk = 2;

}  // namespace

// `scan_` starts with no recipients and empty credentials. Only Read and its two helpers fill it.
MailSend::MailSend(Mailbox& box, com::ComPtr<IDispatch> item)
    : box_(box), button_(com::Make<CSendBtn>(box.Application(), std::move(item))), scan_({}, CCredentials{}) {}

int MailSend::Read(const MailAnswers& answers, CSendDraft& draft) {
  // What the button does before its click: the item saved, its recipients resolved against the
  // address books as they are now (a contact added after the mail was written counts).
  com::ComPtr<IDispatch> recipients;
  // The item is saved before its recipients are resolved. Any failure here ends the read with
  // kExitFailure.
  if (FAILED(CDispatcher::CallMethod(button_->Item(), "Save")) ||
      FAILED(CDispatcher::GetProp(button_->Item(), "Recipients", recipients)) ||
      FAILED(CDispatcher::CallMethod(recipients.Get(), "ResolveAll")))
    return Refuse(kVerb, "the mail could not be saved and its recipients resolved", kExitFailure);
  // The button's own problem text becomes the reason, with Refuse's default status.
  if (FAILED(button_->CollectRecipients(scan_))) return Refuse(kVerb, button_->Problem());
  std::int32_t documentCount = 0;
  std::vector<std::string> rejected;
  button_->ScanAttachments(scan_, documentCount, rejected);
  // The attachment check comes before anything is written to the draft, so a refusal leaves the
  // draft untouched.
  if (const int status = CheckAttachments(answers, rejected)) return status;
  // A subject already in the draft is kept; the mail's subject is used only when there is none.
  if (!draft.Subject) draft.Subject = button_->Subject();
  // A document source is chosen only when the scan found no documents.
  if (documentCount == 0)
    if (const int status = ChooseDocument(answers, documentCount)) return status;
  // FillDraft runs last so that a body made into a document by ChooseDocument is in the draft.
  CSendBtn::FillDraft(scan_, draft);
  return kExitOk;
}

// Attachments of types that may not be sent are left out only when the user agrees.
int MailSend::CheckAttachments(const MailAnswers& answers, const std::vector<std::string>& rejected) {
  CConfig config;
  // Nothing is asked when nothing was rejected or when the warning has been turned off in the
  // configuration.
  if (rejected.empty() || !config.GetShowAttachWarning()) return kExitOk;
  std::string names;
  for (const std::string& name : rejected) names += "\n  " + (name.empty() ? std::string("(no name)") : Shown(name));
  // --no-warn-again turns the warning off even when the send is then refused.
  if (answers.noWarnAgain) config.SetShowAttachWarning(false);
  std::optional<bool> proceed;
  // --yes answers without asking. Without it and without a terminal, `proceed` stays empty.
  if (answers.yes) {
    proceed = true;
  } else if (CanAsk()) {
    std::fprintf(stderr,
                 "The current message has one or more attachments of an unsupported type.\n"
                 "The following attachments will be ignored:%s\n",
                 names.c_str());
    proceed = AskYesNo("Do you wish to proceed with the send operation?");
  }
  // An empty answer means nobody could be asked, so the refusal lists the names and the flags. A
  // No answer is refused apart below.
  if (!proceed)
    return Refuse(kVerb, "the mail has attachments of a type that cannot be sent:" + names +
                             "\n(--yes sends without them; the setting FileTypes lists the types that can be sent)");
  if (!*proceed) return Refuse(kVerb, "nothing was sent");
  return kExitOk;
}

// A mail without documents: its body becomes the document, or a template supplies them.
int MailSend::ChooseDocument(const MailAnswers& answers, std::int32_t& documentCount) {
  // A given template brings the documents, so there is nothing to choose.
  if (answers.templateGiven) return kExitOk;
  long source = CConfig().GetDocSrc();
  // --doc-src overrides the setting. A question is asked only when the setting is 2 and no flag
  // was given.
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
  // A template chosen without --template leaves nothing to sign, so the send is refused.
  if (source == kDocSrcTemplate)
    return Refuse(kVerb, "the mail has no attachment to sign: name a template of the account with --template ID "
                         "(see 'vlr templates list'), or send the mail's text as the document (--doc-src body)");
  // Any source other than 0 makes the mail's text a document and raises `documentCount`.
  if (FAILED(button_->AttachEmailBody(scan_, documentCount)))
    return Refuse(kVerb, "the mail's text could not be made into a document", kExitFailure);
  return kExitOk;
}

void MailSend::ReadAccountDefaults(OpSendDoc& op, const CCredentials& credentials) {
  button_->ReadAccountDefaults(op, credentials, TheApi()->Endpoint());
}

int MailSend::Finish(const OpSendDoc& op) {
  const CSendBtn::Finished finished = button_->FinishSend(op, false);
  // After the send, problems only warn: the envelope is already out, so the exit status stays 0.
  if (!finished.receiptEntryId.empty()) std::printf("Receipt: %s\n", finished.receiptEntryId.c_str());
  if (finished.receiptFailed) std::fprintf(stderr, "vlr send: the envelope went out, but its receipt could not be made\n");
  if (finished.itemNotMoved) std::fprintf(stderr, "vlr send: the mail could not be moved to Deleted Items\n");
  return kExitOk;
}

void MailSend::FlagAndClose() { button_->FlagAndClose(); }

bool MailSend::Flagged() const { return button_->Flagged(); }
std::string MailSend::EarlierSend() const { return button_->EarlierSend(); }
bool MailSend::MarkSending() { return button_->MarkSending(); }
void MailSend::NotSent() { button_->NotSent(); }
void MailSend::MaybeSent(const std::string& what) { button_->MaybeSent(what); }

void MailSend::UndoFlag(bool wasFlagged) { button_->UndoFlag(wasFlagged); }

std::string MailSend::EntryID() const { return button_->EntryID(); }
