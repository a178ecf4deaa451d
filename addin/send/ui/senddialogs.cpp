/*
 * Answers the send command's prompts with modal Qt dialogs, each parented to the mail client's
 * window found through the application object. Each method builds a dialog, runs exec and turns
 * the outcome into the bool, optional or HRESULT that CSendPrompts expects. Login creates the
 * shared protocol object on first use and then brings up the web service. Wizard runs the wizard
 * sheet, picks the send road from its data and copies the results into the draft through
 * TakeResults.
 */
#include "addin/send/ui/senddialogs.h"

#include <QMessageBox>

#include "addin/send/ui/dlgbadattach.h"
#include "addin/send/ui/dlgconfirmcast.h"
#include "addin/steps/ui/dlgsteps.h"
#include "addin/wizard/ui/pgmode.h"
#include "addin/wizard/ui/pgoptions.h"
#include "addin/wizard/ui/pgrecips.h"
#include "addin/wizard/ui/pgtemp.h"
#include "operations/mail/senddraft.h"
#include "addin/send/ui/dlgdocsrc.h"
#include "addin/steps/ui/dlgprogress.h"
#include "foundation/config.h"
#include "foundation/diaglog.h"
#include "foundation/stringtable.h"
#include "operations/protocol.h"
#include "operations/ui/protocolui.h"
#include "platform/ui/qtwindows.h"
#include "transport/ui/dlgerror.h"
#include "transport/webapi.h"

CSendDialogs::CSendDialogs(com::ComPtr<IDispatch> application) : application_(std::move(application)) {}

QWidget* CSendDialogs::Owner() const {
  // The window is looked up on every call, so each dialog takes the window current when it opens.
  return WindowWidget(CDispatcher::GetParentWindow(application_.Get(), CDispatcher::kEither));
}

bool CSendDialogs::SendAgain(const std::string& earlier) {
  QString text = QString::fromStdString(earlier);
  // Only the first character is raised, e.g. "the envelope timed out" becomes "The envelope timed
  // out", before the question is appended.
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  QMessageBox box(QMessageBox::Question, QString::fromStdString(CConfig().DisplayName()),
                  text + ".\n\nLook for its envelope on the service first. Send it again, as a new envelope?",
                  QMessageBox::Yes | QMessageBox::No, Owner());
  box.setObjectName("sendAgain");
  // No is the default, so pressing Enter does not send the envelope a second time.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

bool CSendDialogs::LeaveOut(const std::vector<std::string>& rejected, bool& dontWarnAgain) {
  CDlgBadAttach dialog(Owner());
  dialog.SetRejected(rejected);
  const bool proceed = dialog.exec() == QDialog::Accepted;
  // The checkbox is read whatever the answer, because the dialog records it on every way of
  // closing.
  dontWarnAgain = dialog.DontShowAgain();
  return proceed;
}

std::optional<long> CSendDialogs::DocumentSource(bool& always) {
  CDlgDocSrc dialog(Owner());
  // Cancel returns no value and leaves always untouched; OK returns kTemplate (0) or kEmailBody
  // (1), widened to long.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  always = dialog.AlwaysAssume();
  return dialog.Chosen();
}

// The add-in's one protocol object asks for the credentials when none are stored (or they were
// refused), and the connection goes to the service's API.
bool CSendDialogs::Login(CCredentials& record, std::string& endpoint) {
  // The protocol object is made once and then reused; its parent window is the one current when it
  // was made.
  if (!TheProtocol()) {
    auto protocol = std::make_unique<CProtocolUI>();
    protocol->SetParentWindow(Owner());
    SetTheProtocol(std::move(protocol));
  }
  DiagLog().Comment("Calling Protocol Login");
  // Any result other than S_OK counts as no login, success codes such as S_FALSE included.
  if (const HRESULT hr = TheProtocol()->Login(record); hr != S_OK) {
    DiagLog().CommentNumber("CSendBtn::OnClick: no login (0x%lx)", static_cast<long>(hr));
    return false;
  }
  TheProtocol()->Disconnect();
  DiagLog().Comment("Firing up the Protocol");
  // TheApi is read only after FireUpProtocol succeeds, and endpoint is set only on the successful
  // path.
  if (FAILED(CWebService::FireUpProtocol())) {
    Error("The service cannot be reached: check the network and the setting Host.");
    return false;
  }
  endpoint = TheApi()->Endpoint();
  return true;
}

void CSendDialogs::Run(OpSendDoc& op, bool& cancelled) {
  CDlgProgress progress(Owner());
  progress.setObjectName("sendProgress");
  progress.SetOp(&op);
  progress.exec();
  cancelled = progress.Cancelled();
}

void CSendDialogs::Error(const std::string& text) {
  CDlgError error(Owner());
  error.setObjectName("sendError");
  error.SetDetail(QString::fromStdString(text));
  error.exec();
}

namespace {

// The mail's recipients as the wizard's pages take them.
void MailRecipients(const CSendDraft& draft, CWizData& data) {
  // MailType is 2 for a cc recipient and 1 for a signer; TakeResults reads 2 back as cc.
  for (const CSendDraft::Recipient& r : draft.Recipients) {
    CRecip& recip = data.Mail.Recipients.Emplace();
    recip.Name = r.name;
    recip.Email = r.address;
    recip.Type = r.cc ? ResText(ids::kCarbonCopy) : ResText(ids::kSigner);
    recip.MailType = r.cc ? 2 : 1;
    recip.FromMail = 1;
  }
  data.ResetWorking();
}

// What the wizard settled, into the draft: the definition, each mail recipient's name, role and
// options (the persons a blueprint or template brings come with it again), the envelope options.
HRESULT TakeResults(CWizData& data, CSendDraft& draft) {
  draft.Broadcast = data.Broadcast;
  // A mail without a subject of its own takes the chosen blueprint's or template's; one without
  // a text, its message.
  if (data.Chosen && !data.Chosen->Subject.empty() && draft.Subject == ResText(ids::kSubjectUnspecified))
    draft.Subject = data.Chosen->Subject;
  std::string body;
  // A body of at most one character counts as no text. If the Body property cannot be read, the
  // mail's message is kept.
  if (data.Chosen && !data.Chosen->Message.empty() && draft.MailItem &&
      CDispatcher::GetProp(draft.MailItem.Get(), "Body", body) == S_OK && body.size() <= 1)
    draft.Message = data.Chosen->Message;
  // The chosen item is the template only when it is the very object data.Template holds; any other
  // chosen item is used as a blueprint, by its name.
  const bool isTemplate = data.Chosen && data.Chosen == data.Template.get();
  if (isTemplate) {
    ApplyParameters(data.Parameters);
    draft.UseTemplate(std::move(data.Template));
  } else if (data.Chosen) {
    // A blueprint that cannot be used returns its error before any recipient or option is copied
    // into the draft.
    if (const HRESULT hr = draft.UseBlueprint(data.WorkingBlueprint.Name); FAILED(hr)) return hr;
  }
  std::vector<CSendDraft::Recipient> recipients;
  for (const CRecip& r : data.Recipients()) {
    if (r.TemplateAdded || r.HardCoded) continue;
    CSendDraft::Recipient out;
    out.name = r.Name;
    out.address = r.Email;
    out.cc = r.MailType == 2;
    out.common = r.BroadcastFixed != 0;
    out.role = r.RoleName;  // a template's role, or the blueprint signer the recipient plays
    // Without sequenced signatures the recipient keeps the order it was given by default.
    if (data.SequenceSignatures) out.order = r.RoutingOrder;
    out.action = r.Type;
    out.accessCode = r.AccessCode;
    // IDCheck holds display text; only the string table's yes text counts as true.
    out.idCheck = r.IDCheck == ResText(ids::kYes);
    recipients.push_back(std::move(out));
  }
  // The draft's recipient list is replaced as a whole, so anyone skipped above is gone from it.
  draft.Recipients = std::move(recipients);
  draft.ReceiptSubject = data.ReceiptSubject;
  draft.ReceiptCategory = data.ReceiptTags;
  draft.RoutingOrder = data.SequenceSignatures;
  draft.ExpireAfter = data.ExpireDays;
  draft.ExpireWarn = data.WarnDays;
  draft.RemindAfter = data.RemindDays;
  draft.RemindFreq = data.ResendDays;
  return S_OK;
}

}  // namespace

HRESULT CSendDialogs::Wizard(CSendDraft& draft, std::int32_t documentCount, const CCredentials& record,
                             SendRoad& road) {
  CConfig config;
  CWizSheet sheet(TheApi(), record, Owner());
  MailRecipients(draft, sheet.Data());
  sheet.Data().MailSubject = draft.Subject.value_or(std::string());
  CPgIntro* intro = nullptr;
  // The intro page is added only when the setting asks for it; otherwise intro stays null and its
  // "don't show again" check is skipped.
  if (config.GetShowWizIntro()) sheet.AddPage(intro = new CPgIntro(sheet, documentCount == 0));
  // With documents the mode page follows; without any, the template page takes its place.
  if (documentCount > 0)
    sheet.AddPage(new CPgMode(sheet));
  else
    sheet.AddPage(new CPgTemp(sheet));
  sheet.AddPage(new CPgRecips(sheet));
  sheet.AddPage(new CPgOptions(sheet));
  // Anything but finishing the sheet returns the cancelled HRESULT and leaves road and draft
  // untouched.
  if (sheet.Run() != CWizSheet::kFinish) return HRESULT_FROM_WIN32(ERROR_CANCELLED);
  if (intro && intro->DontShowAgain()) config.SetShowWizIntro(false);
  CWizData& data = sheet.Data();
  // A broadcast takes the broadcast road even when the browser mode was picked.
  road = data.Broadcast                                 ? SendRoad::Broadcast
         : data.SendMode == CWizData::kModeBrowser      ? SendRoad::Browser
                                                        : SendRoad::Direct;
  draft.CreateOnly = road == SendRoad::Browser;
  if (const HRESULT hr = TakeResults(data, draft); FAILED(hr)) {
    // The draft's problem text is shown here, so the caller gets the HRESULT after the message has
    // been shown.
    Error(draft.Problem());
    return hr;
  }
  return S_OK;
}

bool CSendDialogs::ConfirmBroadcast(const OpSendDoc& op) {
  std::vector<std::string> documents, targets, commons;
  for (const CBodyPart& part : op.BodyParts)
    if (!part.IsMessageBody()) documents.push_back(part.Name);
  // The governing transaction's documents are listed only when the operation has no part other
  // than the message body.
  if (const CTransaction* governing = op.Options.Transaction.get(); governing && documents.empty())
    for (const CeDoc& doc : governing->Documents) documents.push_back(doc.Name);
  for (const CRecip& r : op.Recipients) {
    // A recipient with a role shows as Name(Role) with no space, e.g. "X(Signer)"; without a role,
    // only the name.
    const std::string shown = r.RoleName.empty() ? r.Name : r.Name + "(" + r.RoleName + ")";
    (r.BroadcastFixed ? commons : targets).push_back(shown);
  }
  CDlgConfirmCast dialog(Owner());
  dialog.SetTexts(op.Subject, documents, targets, commons);
  return dialog.exec() == QDialog::Accepted;
}

bool CSendDialogs::RunSteps(CStepList& steps) {
  CDlgSteps runner(Owner());
  runner.setObjectName("sendSteps");
  // The steps move into the runner, and steps is refilled from TakeSteps whatever the outcome.
  for (auto& step : steps) runner.AppendStep(std::move(step));
  const bool accepted = runner.exec() == QDialog::Accepted;
  // Success needs both an accepted dialog and the runner's own success flag.
  const bool ok = accepted && runner.Success();
  steps = runner.TakeSteps();
  return ok;
}
