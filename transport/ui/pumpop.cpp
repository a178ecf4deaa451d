/*
 * Drives a CWebSvrOp stage by stage from a dialog's event loop and shows its progress in a status
 * bar added to that dialog. A posted WMU_RUN_OP reaches HandleRunMessage and OnRunOp, which shows
 * the stage and arms a one-shot timer; OnTimer runs the stage through the op with the
 * CQtMsgWindow, and the op posts the next stage back to the owner. Attach must come before a run,
 * since it creates the timer, the message window and the widgets.
 */
#include "transport/ui/pumpop.h"

#include <QCoreApplication>

#include <QBoxLayout>
#include <QDialog>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>

#include "foundation/diaglog.h"
#include "transport/ui/dlgerror.h"
#include "transport/ui/proxydialog.h"
#include "foundation/ui/resstring.h"
#include "transport/webop.h"

namespace {

constexpr int kStages = 6;

}  // namespace

CStatusProgress::CStatusProgress(QWidget* owner) : owner_(owner) {
  setTextVisible(false);
  if (owner_) owner_->installEventFilter(this);
  Fit();
}

bool CStatusProgress::eventFilter(QObject* watched, QEvent* event) {
  if (watched == owner_ && event->type() == QEvent::Resize) Fit();
  return QProgressBar::eventFilter(watched, event);
}

// Example: an owner 300 pixels wide gives 142; below 48 pixels the width stays at 16.
void CStatusProgress::Fit() {
  if (owner_) setFixedWidth(std::max(owner_->width() / 2 - 8, 16));
}

CPumpOp::CPumpOp(CWebSvrAPI* api) : api_(api) {
  // Wherever an operation is pumped, a 407 may ask its question in a dialog.
  InstallDialogPrompts();
}

CPumpOp::~CPumpOp() {
  if (timer_) timer_->stop();
}

void CPumpOp::Attach(QWidget* owner) {
  owner_ = owner;
  window_ = std::make_unique<CQtMsgWindow>(owner);
  timer_ = std::make_unique<QTimer>();
  timer_->setSingleShot(true);
  // The owner is the connection's context, so the slot is dropped when the owner is destroyed.
  QObject::connect(timer_.get(), &QTimer::timeout, owner, [this] { OnTimer(); });

  statusBar_ = new QStatusBar(owner);
  statusBar_->setObjectName("pumpStatusBar");
  statusBar_->setSizeGripEnabled(true);
  progress_ = new CStatusProgress(owner);
  progress_->setObjectName("pumpProgress");
  progress_->setRange(0, kStages);
  progress_->setValue(0);
  progress_->setToolTip(LoadResString(ids::kStatusPane0));
  statusLabel_ = new QLabel(LoadResString(ids::kStatusPane1), statusBar_);
  statusLabel_->setObjectName("pumpStatusText");
  statusBar_->addWidget(progress_);
  statusBar_->addWidget(statusLabel_, 1);
  // A box layout takes the bar at its end, a grid in a new full-width bottom row; with neither,
  // the owner grows by the bar's height and the bar fills that strip.
  if (auto* box = qobject_cast<QBoxLayout*>(owner->layout())) {
    box->addWidget(statusBar_);
  } else if (auto* grid = qobject_cast<QGridLayout*>(owner->layout())) {
    grid->addWidget(statusBar_, grid->rowCount(), 0, 1, grid->columnCount());
  } else {
    const int height = statusBar_->sizeHint().height();
    owner->resize(owner->width(), owner->height() + height);
    statusBar_->setGeometry(0, owner->height() - height, owner->width(), height);
  }
  statusBar_->show();
  attached_ = true;
}

void CPumpOp::SetOp(std::unique_ptr<CWebSvrOp> op) {
  if (timer_) timer_->stop();
  op_ = std::move(op);
}

void CPumpOp::StopOp() {
  if (timer_) timer_->stop();
  if (op_) {
    op_->CloseRequestFile();
    op_->CloseRequest();
  }
  op_.reset();
  stage_ = -1;
  // A stage already posted must not drive the next operation.
  if (owner_) QCoreApplication::removePostedEvents(owner_, CWinMsgEvent::Type());
  ShowStatus(QString());
  if (progress_) progress_->setValue(0);
}

void CPumpOp::ClearStatus() {
  ShowStatus(QString());
  if (progress_) progress_->setValue(0);
}

void CPumpOp::PostRun(int stage) { PostWinMessage(owner_, WMU_RUN_OP, stage, 0); }

int CPumpOp::ProgressValue() const { return progress_ ? progress_->value() : 0; }

void CPumpOp::ShowStatus(const QString& text) {
  statusText_ = text;
  if (statusLabel_) statusLabel_->setText(text);
}

bool CPumpOp::HandleRunMessage(const QEvent* event) {
  const CWinMsgEvent* message = CWinMsgEvent::From(event);
  if (!message || message->message != WMU_RUN_OP) return false;
  OnRunOp(static_cast<int>(message->wParam));
  return true;
}

void CPumpOp::OnRunOp(int stage) {
  stage_ = stage;
  if (!op_) return;
  // A new run begins afresh: the failure of an earlier attempt is not this one's.
  if (stage == 0) normal_ = true;
  // The bar reads stage + 1, so stage 5 fills it at 6; after a failure the stage texts give way to
  // the failed text until stage 0 resets normal_.
  if (stage >= 0 && stage <= 5) {
    ShowStatus(normal_ ? QString::fromUtf8(op_->ProgressText(stage)) : LoadResString(ids::kOperationFailed));
    if (progress_) progress_->setValue(stage + 1);
  }
  // Only stage 5 with the owner's IsOpDone ends the run; any other stage waits stageDelayMs_ and
  // then runs in OnTimer.
  if (!(stage == 5 && IsOpDone(*op_))) {
    if (timer_) timer_->start(stageDelayMs_);
    return;
  }
  op_->CloseRequest();
  auto* dialog = qobject_cast<QDialog*>(owner_);
  if (normal_ && closeAtEnd_ && dialog) {
    dialog->accept();
  } else {
    normal_ = true;
  }
}

void CPumpOp::OnTimer() {
  if (timer_) timer_->stop();
  if (!op_) return;
  // True means the stage succeeded, its successor (if any) already posted.
  if (op_->Run(window_.get(), WMU_RUN_OP, stage_)) return;

  DiagLog().Error("Op Step FAILED");
  normal_ = false;
  op_->CloseRequestFile();
  // Only the address is kept, to compare after the modal dialog; the operation may be deleted by
  // then.
  CWebSvrOp* failed = op_.get();
  CDlgError error(owner_);
  const QString fault = QString::fromUtf8(op_->FaultString().c_str());
  error.SetDetail(fault.isEmpty() ? LoadResString(fallbackErrorId_) : fault);
  error.exec();
  // While the error was shown the owner may have stopped or replaced the operation (its
  // window closed): that one is not this failure's to finish.
  if (op_.get() != failed) return;
  ShowStatus(QString());
  stage_ = -1;
  if (progress_) progress_->setValue(0);
  op_->CloseRequest();
  OnOpFailed(*op_);
}
