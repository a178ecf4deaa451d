#include "proxy/proxydlg.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>

#include "addin/steps/ui/stepimages.h"
#include "foundation/diaglog.h"
#include "operations/opsenddoc.h"
#include "proxy/agentsession.h"
#include "proxy/agenttexts.h"
#include "transport/ui/dlgerror.h"

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

// A red cross, drawn: the mark of a target the service refused.
QIcon FailureMark() {
  QPixmap picture(16, 16);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(200, 30, 30), 2.5, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(4, 4), QPointF(12, 12));
  painter.drawLine(QPointF(12, 4), QPointF(4, 12));
  return QIcon(picture);
}

}  // namespace

CvlrProxyDlg::CvlrProxyDlg(std::string directivePath) : CDlgSteps(nullptr, kStageMessage), directivePath_(std::move(directivePath)) {
  setWindowTitle(Text(agenttext::kTitle));
  SetIntro(Text(agenttext::kIntro));
  MakeTray();
  // Below the list, the chosen row whole: a refused target's reason is wider than its row.
  details_ = new QLabel(this);
  details_->setObjectName("details");
  details_->setWordWrap(true);
  details_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  details_->hide();
  if (auto* box = qobject_cast<QBoxLayout*>(layout())) box->insertWidget(box->indexOf(List()) + 1, details_);
  retry_ = new QPushButton("&Retry failed", this);
  retry_->setObjectName("retryFailed");
  retry_->setToolTip("Send the targets that were not sent again");
  retry_->hide();
  if (auto* buttons = findChild<QHBoxLayout*>("buttonLayout")) buttons->insertWidget(buttons->count() - 1, retry_);
  connect(retry_, &QPushButton::clicked, this, [this] { RetryFailed(); });
  connect(List(), &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    const QString text = item ? item->toolTip(0) : QString();
    details_->setText(text);
    details_->setVisible(!text.isEmpty());
  });
}

// A refused target carries a failure mark, not the arrow of a step passed over.
QIcon CvlrProxyDlg::IconOf(const CStepOp& step) const {
  const std::size_t i = IndexOf(step);
  if (step.State == CStepOp::kPassedOver && i < broadcast_.Targets().size() &&
      broadcast_.Targets()[i].Status == CBroadcastTarget::State::Failed)
    return FailureMark();
  return CDlgSteps::IconOf(step);
}

CvlrProxyDlg::~CvlrProxyDlg() { AgentLogout(); }

void CvlrProxyDlg::MakeTray() {
  // A desktop without a notification area still runs the broadcast: the window stays then.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  tray_ = std::make_unique<QSystemTrayIcon>(QIcon(LogoPixmap()));
  tray_->setToolTip(Text(agenttext::kTitle));
  trayMenu_ = std::make_unique<QMenu>();
  QAction* open = trayMenu_->addAction("&Open...", [this] {
    showNormal();
    activateWindow();
  });
  trayMenu_->setDefaultAction(open);
  trayMenu_->addSeparator();
  trayMenu_->addAction("E&xit", [this] { done(QDialog::Rejected); });  // no question, as the menu says
  tray_->setContextMenu(trayMenu_.get());
  connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    if (why == QSystemTrayIcon::DoubleClick) {
      showNormal();
      activateWindow();
    }
  });
  tray_->show();
  tray_->showMessage(Text(agenttext::kTitle), Text(agenttext::kInProgress), QSystemTrayIcon::Information, 10000);
}

bool CvlrProxyDlg::Prepare() {
  std::string problem;
  const HRESULT loaded = directivePath_.empty() ? E_INVALIDARG : broadcast_.Load(directivePath_, problem);
  if (FAILED(loaded) || loaded == CBroadcast::kFinished) {
    SignalReady(false);
    CDlgError error(this);
    error.SetDetail(directivePath_.empty() ? Text(agenttext::kNoDirective) : Text(problem));
    error.exec();
    return false;
  }
  SignalReady();
  broadcast_.WriteMissingReceipts();
  // A login that fails is not said here: each envelope then fails in its own step.
  if (FAILED(AgentLogin(broadcast_, credentials_, url_, loginProblem_)))
    DiagLog().CommentText("vlrProxy: the login failed: %s", loginProblem_.c_str());
  auto& targets = broadcast_.Targets();
  for (std::size_t i = 0; i < targets.size(); ++i) {
    auto step = std::make_unique<CStepOp>(agenttext::SendingTo(targets[i].UserName),
                                          agenttext::SentTo(targets[i].UserName));
    if (targets[i].Status == CBroadcastTarget::State::Sent) {
      step->State = CStepOp::kDone;
    } else if (targets[i].Status == CBroadcastTarget::State::GivenUp) {
      step->State = CStepOp::kPassedOver;  // the user settled it as not to be sent
    } else if (targets[i].Status == CBroadcastTarget::State::Unknown) {
      // Its request went out in a run that stopped: sent again only when the user says so.
      if (AskResend(targets[i])) targets[i].Status = CBroadcastTarget::State::Pending;
      else step->State = CStepOp::kPassedOver;
    }
    if (!url_.empty() && step->State == CStepOp::kPending) step->Op = broadcast_.MakeOp(i, url_, credentials_);
    AppendStep(std::move(step));
  }
  return true;
}

bool CvlrProxyDlg::AskResend(const CBroadcastTarget& target) {
  const auto answer = QMessageBox::question(
      this, Text(agenttext::kTitle),
      Text(target.UserName + " may have been sent the envelope already: the agent stopped while sending it. "
                             "Send it again?"),
      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  return answer == QMessageBox::Yes;
}

bool CvlrProxyDlg::Retriable() const {
  for (const CBroadcastTarget& t : broadcast_.Targets())
    if (t.Status == CBroadcastTarget::State::Failed || t.Status == CBroadcastTarget::State::Unknown) return true;
  return broadcast_.MissingReceipts() > 0;
}

// The refused targets become pending again (and, when the user says so, those that may have
// been sent); receipts not written are written; then the runner goes over the list again.
void CvlrProxyDlg::RetryFailed() {
  std::string problem;
  if (const HRESULT resumed = broadcast_.ResumeRun(problem); resumed != S_OK) {
    retry_->hide();
    if (resumed == CBroadcast::kBusy)
      problem = "Another vlrProxy is at work on this broadcast now; it sends what is left.";
    CDlgError error(this);
    error.SetDetail(Text(problem));
    error.exec();
    return;
  }
  retry_->hide();
  broadcast_.RetryFailed();
  auto& targets = broadcast_.Targets();
  for (CBroadcastTarget& t : targets)
    if (t.Status == CBroadcastTarget::State::Unknown && AskResend(t)) t.Status = CBroadcastTarget::State::Pending;
  broadcast_.WriteMissingReceipts();
  if (url_.empty()) {  // the first login failed: try it again as well
    loginProblem_.clear();
    if (FAILED(AgentLogin(broadcast_, credentials_, url_, loginProblem_)))
      DiagLog().CommentText("vlrProxy: the login failed again: %s", loginProblem_.c_str());
  }
  for (std::size_t i = 0; i < Steps().size() && i < targets.size(); ++i) {
    CStepOp& step = *Steps()[i];
    if (targets[i].Status == CBroadcastTarget::State::Sent) {
      step.State = CStepOp::kDone;  // another agent sent it meanwhile
    } else if (targets[i].Status == CBroadcastTarget::State::Pending) {
      step.State = CStepOp::kPending;
      if (!url_.empty()) step.Op = broadcast_.MakeOp(i, url_, credentials_);
    } else {
      continue;
    }
    if (QTreeWidgetItem* item = List()->topLevelItem(step.ListIndex)) {
      item->setText(0, Text(step.Name));
      item->setToolTip(0, {});
    }
    Redraw(step);
  }
  List()->setCurrentItem(nullptr);
  details_->clear();
  details_->hide();
  RunAgain();
}

std::size_t CvlrProxyDlg::IndexOf(const CStepOp& step) const {
  for (std::size_t i = 0; i < Steps().size(); ++i)
    if (Steps()[i].get() == &step) return i;
  return 0;
}

bool CvlrProxyDlg::Skip(const CStepOp& step) const {
  return step.State == CStepOp::kDone || step.State == CStepOp::kPassedOver;
}

// No journal line, no send: the journal is what keeps a later run from sending it twice.
bool CvlrProxyDlg::BeforeRun(CStepOp& step, QString& why) {
  std::string problem;
  if (broadcast_.Begin(IndexOf(step), problem)) return true;
  why = Text(problem);
  return false;
}

// A finished target's operation goes at once, and with it its answer file: the temporary folder
// and the memory stay as they were however many targets the broadcast has.
void CvlrProxyDlg::StepSucceeded(CStepOp& step) {
  broadcast_.Finish(IndexOf(step), static_cast<const OpSendDoc*>(step.Op.get()), {});
  step.Op.reset();
}

// A refused target is marked and the others still go out; a later run sends it.
bool CvlrProxyDlg::GoOnAfterFailure(CStepOp& step, const QString& why) {
  const std::size_t i = IndexOf(step);
  // Without an operation the login failed (or the request could not be put together): say why.
  const std::string reason = !step.Op && !loginProblem_.empty() ? loginProblem_
                             : why.isEmpty()                    ? std::string(agenttext::kFailedUnknown)
                                                                : why.toStdString();
  broadcast_.Finish(i, static_cast<const OpSendDoc*>(step.Op.get()), reason);
  step.Op.reset();
  if (QTreeWidgetItem* item = List()->topLevelItem(step.ListIndex)) {
    const CBroadcastTarget& target = broadcast_.Targets()[i];
    const bool maybe = target.Status == CBroadcastTarget::State::Unknown;
    item->setText(0, Text(step.Name + (maybe ? " - may have been sent: " : " - not sent: ") + target.Problem));
    item->setToolTip(0, item->text(0));  // the reason is often wider than the list
    if (!List()->currentItem() || List()->currentItem()->toolTip(0).isEmpty()) List()->setCurrentItem(item);
  }
  return true;
}

// A broadcast that is all sent leaves nothing behind, though its window may stay open for long.
void CvlrProxyDlg::RunFinished() {
  broadcast_.CleanUpIfDone();
  broadcast_.EndRun();
  retry_->setVisible(Retriable());
}

QString CvlrProxyDlg::FinishedText() const {
  return Text(broadcast_.Unsent() + broadcast_.MissingReceipts() > 0 ? agenttext::kNotCompleted : agenttext::kSubmitted);
}
QString CvlrProxyDlg::CancelTitle() const { return Text(agenttext::kTitle); }
QString CvlrProxyDlg::CancelText() const { return Text(agenttext::kCancelQuestion); }

void CvlrProxyDlg::closeEvent(QCloseEvent* e) {
  if (tray_) {
    e->ignore();
    hide();  // the broadcast goes on; the tray icon brings the window back
    return;
  }
  CDlgSteps::closeEvent(e);
}

void CvlrProxyDlg::changeEvent(QEvent* e) {
  CDlgSteps::changeEvent(e);
  if (tray_ && e->type() == QEvent::WindowStateChange && isMinimized()) hide();
}

// However the window ends, what is done is cleaned up and what is not stays for the next run.
void CvlrProxyDlg::done(int result) {
  if (!broadcast_.CleanUpIfDone() && !directivePath_.empty())
    DiagLog().CommentText("vlrProxy: targets are left unsent; the directive %s stays", directivePath_.c_str());
  if (tray_) tray_->hide();
  CDlgSteps::done(result);
}
