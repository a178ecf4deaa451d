/*
 * Drives one operation through its stages. The first show posts stage 0, and each posted stage
 * updates the bar and text and arms a single-shot timer. The timer calls Run with the message
 * window and the current stage. Stage 5 or higher ends the dialog with success, while a failed Run
 * or a cancel closes the request.
 */
#include "addin/steps/ui/dlgprogress.h"

#include <QPushButton>

#include "addin/steps/stepop.h"
#include "addin/steps/ui/stepimages.h"
#include "foundation/diaglog.h"
#include "transport/webop.h"
#include "ui_dlg10004.h"

namespace {

constexpr int kTimerMs = 25;

}  // namespace

CDlgProgress::CDlgProgress(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::Dlg10004>()) {
  ui_->setupUi(this);
  ui_->id10027->setPixmap(LogoPixmap());
  ui_->id1017->setRange(0, 0);  // busy, not an empty box, until the first stage shows how far
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { OnTimer(); });
  connect(ui_->id2, &QPushButton::clicked, this, &CDlgProgress::reject);
}

CDlgProgress::~CDlgProgress() = default;

void CDlgProgress::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The run starts only once; without an operation nothing is posted, and the dialog waits for
  // Cancel.
  if (started_ || !op_) return;
  started_ = true;
  PostWinMessage(this, WMU_STAGE, 0, 0);
}

bool CDlgProgress::event(QEvent* e) {
  const CWinMsgEvent* message = CWinMsgEvent::From(e);
  if (!message || message->message != WMU_STAGE) return QDialog::event(e);
  OnStage(static_cast<int>(message->wParam));
  return true;
}

void CDlgProgress::OnStage(int stage) {
  if (cancelled_) return;
  // The same stage posted again repeats the one before, as while the body goes out piece by piece.
  const bool again = stage == stage_;
  stage_ = stage;
  if (stage >= 0 && stage <= 5) {
    const StageDisplay shown = StageDisplayOf(*op_, stage, true);
    ui_->id1017->setRange(0, 100);
    ui_->id1017->setValue(shown.percent);
    ui_->id1000->setText(QString::fromStdString(shown.text));
  }
  if (stage >= 5) {
    success_ = true;
    op_->CloseRequest();
    accept();
    return;
  }
  // A stage that goes on (the body's next piece) runs at once: waiting between pieces would
  // make a large document take many minutes.
  timer_.start(again ? 0 : kTimerMs);
}

void CDlgProgress::OnTimer() {
  timer_.stop();
  if (cancelled_ || !op_) return;
  // When Run returns true, the run goes on through the next stage message, so nothing more happens
  // here.
  if (op_->Run(&window_, WMU_STAGE, stage_)) return;
  DiagLog().Error("CDlgProgress::OnTimer: Run FAILED");
  success_ = false;
  op_->CloseRequestFile();
  op_->CloseRequest();
  // A failure also ends with accept but with success_ false, so the caller tells failure from
  // cancel by Success and Cancelled.
  accept();
}

void CDlgProgress::reject() {
  // Set first, so any stage message still queued is ignored by OnStage.
  cancelled_ = true;
  success_ = false;
  timer_.stop();
  if (op_) {
    op_->CloseRequestFile();
    op_->CloseRequest();
  }
  QDialog::reject();
}
