#include "addin/send/ui/senddialogs.h"

#include <QMessageBox>

#include "addin/send/ui/dlgbadattach.h"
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
  return WindowWidget(CDispatcher::GetParentWindow(application_.Get(), CDispatcher::kEither));
}

bool CSendDialogs::SendAgain(const std::string& earlier) {
  QString text = QString::fromStdString(earlier);
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  QMessageBox box(QMessageBox::Question, QString::fromStdString(CConfig().DisplayName()),
                  text + ".\n\nLook for its envelope on the service first. Send it again, as a new envelope?",
                  QMessageBox::Yes | QMessageBox::No, Owner());
  box.setObjectName("sendAgain");
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

bool CSendDialogs::LeaveOut(const std::vector<std::string>& rejected, bool& dontWarnAgain) {
  CDlgBadAttach dialog(Owner());
  dialog.SetRejected(rejected);
  const bool proceed = dialog.exec() == QDialog::Accepted;
  dontWarnAgain = dialog.DontShowAgain();
  return proceed;
}

std::optional<long> CSendDialogs::DocumentSource(bool& always) {
  CDlgDocSrc dialog(Owner());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  always = dialog.AlwaysAssume();
  return dialog.Chosen();
}

// The add-in's one protocol object asks for the credentials when none are stored (or they were
// refused), and the connection goes to the service's API.
bool CSendDialogs::Login(CCredentials& record, std::string& endpoint) {
  if (!TheProtocol()) {
    auto protocol = std::make_unique<CProtocolUI>();
    protocol->SetParentWindow(Owner());
    SetTheProtocol(std::move(protocol));
  }
  DiagLog().Comment("Calling Protocol Login");
  if (const HRESULT hr = TheProtocol()->Login(record); hr != S_OK) {
    DiagLog().CommentNumber("CSendBtn::OnClick: no login (0x%lx)", static_cast<long>(hr));
    return false;
  }
  TheProtocol()->Disconnect();
  DiagLog().Comment("Firing up the Protocol");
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
