/*
 * Runs a list of steps in one dialog, showing each step's state as an icon in a tree list and the
 * current stage on a progress bar. Stages arrive as posted messages; OnStage shows them and arms a
 * single-shot timer, and OnTimer runs the next stage, opens a browser step's page or fails the
 * step. While the cancel question is open, stages and timer ticks are held and replayed if the
 * user goes on. The hooks Skip, BeforeRun, GoOnAfterFailure, StepSucceeded and RunFinished are
 * called at fixed points of this flow.
 */
#include "addin/steps/ui/dlgsteps.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>

#include <functional>

#include "addin/steps/ui/dlgasktabs.h"
#include "addin/steps/ui/dlgprogress.h"
#include "addin/steps/ui/stepimages.h"
#include "foundation/config.h"
#include "foundation/diaglog.h"
#include "foundation/launcher.h"
#include "foundation/stringtable.h"
#include "foundation/ui/resstring.h"
#include "transport/ui/dlgerror.h"
#include "ui_dlg10032.h"

namespace {

constexpr int kTimerMs = 25;
constexpr const char* kProductName = "Attestra for Outlook";

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

CDlgSteps::CDlgSteps(QWidget* owner, unsigned message)
    : QDialog(owner), ui_(std::make_unique<Ui::Dlg10032>()), message_(message), images_(StepImages()) {
  ui_->setupUi(this);
  ui_->id10027->setPixmap(LogoPixmap());
  ui_->id1017->setRange(0, 0);  // busy, not an empty box, until the first stage shows how far
  ui_->id10043->setColumnCount(1);
  ui_->id10043->setIconSize(QSize(16, 16));
  // The filter on the viewport lets a click on a waiting step's icon finish that step.
  ui_->id10043->viewport()->installEventFilter(this);
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { OnTimer(); });
  connect(ui_->id2, &QPushButton::clicked, this, [this] { OnButton(); });
}

CDlgSteps::~CDlgSteps() = default;

void CDlgSteps::NewRelay() {
  // Replacing the relay destroys the window the previous step's operation was given, so each
  // step's Run gets a window of its own.
  relay_ = std::make_unique<CMsgRelay>([this](QEvent* e) { event(e); });
  relayWindow_ = std::make_unique<CQtMsgWindow>(relay_.get());
}

void CDlgSteps::AppendStep(std::unique_ptr<CStepOp> step) {
  auto* item = new QTreeWidgetItem(ui_->id10043, QStringList{Text(step->Name)});
  // The step keeps its row index for Redraw and for clicks; rows are only ever appended, so the
  // indices stay valid.
  step->ListIndex = ui_->id10043->indexOfTopLevelItem(item);
  steps_.push_back(std::move(step));
  Redraw(*steps_.back());
}

QIcon CDlgSteps::IconOf(const CStepOp& step) const { return images_[static_cast<std::size_t>(step.ImageOf())]; }

void CDlgSteps::Redraw(const CStepOp& step) {
  if (QTreeWidgetItem* item = ui_->id10043->topLevelItem(step.ListIndex)) item->setIcon(0, IconOf(step));
}

void CDlgSteps::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // This starts only the first run; RunAgain starts any later run itself.
  if (started_ || stage_ != -1) return;
  started_ = true;
  StartRun();
}

void CDlgSteps::StartRun() {
  NewRelay();
  while (Current() && Skip(*Current())) ++current_;
  if (Current())
    PostWinMessage(this, message_, 0, 0);
  else
    FinishStep();
}

bool CDlgSteps::event(QEvent* e) {
  const CWinMsgEvent* message = CWinMsgEvent::From(e);
  if (!message || message->message != message_) return QDialog::event(e);
  // While the cancel question is open, stages are queued in order so they can be replayed if the
  // user goes on.
  if (holding_)
    heldStages_.push_back(static_cast<int>(message->wParam));
  else
    OnStage(static_cast<int>(message->wParam));
  return true;
}

void CDlgSteps::OnStage(int stage) {
  CStepOp* step = Current();
  // Stages that arrive after a failure, a finish or a cancel are ignored.
  if (!step || phase_ != Phase::Running) return;
  const bool again = stage == stage_;
  stage_ = stage;
  if (step->Op) {
    if (stage >= 0 && stage <= 5) {
      // Only an OpSendDoc shows the bytes sent during stage 2.
      const StageDisplay shown = StageDisplayOf(*step->Op, stage, step->Op->Kind() == "OpSendDoc");
      ui_->id1017->setRange(0, 100);
      ui_->id1017->setValue(shown.percent);
      ui_->id1000->setText(Text(shown.text));
    }
    if (stage >= 5) {
      step->Op->CloseRequest();
      // At stage 5 the operation's result code decides between StepSucceeded and the failure hook.
      if (step->Op->ResultCode() == S_OK) {
        StepSucceeded(*step);
      } else if (GoOnAfterFailure(*step, Text(step->Op->FaultString()))) {
        step->State = CStepOp::kPassedOver;
        Redraw(*step);
        MoveToNext();
        return;
      }
      FinishStep();
    } else {
      // The next stage runs as soon as what this one showed is drawn: a pause per stage made a
      // broadcast of 200 targets ten times slower in the window than without it.
      (void)again;
      timer_.start(0);
    }
  } else if (step->IsBrowserStep()) {
    // A browser step's stage 5 comes from a click on its icon or from declining its question.
    FinishStep();
  } else {
    timer_.start(0);  // nothing to run: the timer fails the step
  }
}

void CDlgSteps::OnTimer() {
  timer_.stop();
  if (holding_) {
    heldTimer_ = true;
    return;
  }
  CStepOp* step = Current();
  if (!step || phase_ != Phase::Running) return;
  if (step->IsBrowserStep()) {
    RunBrowserStep(*step);
  } else {
    // A step whose operation could not be made (a login that failed) fails: it never waits.
    QString why = Text("There is nothing to run for this step.");
    // BeforeRun is asked only before stage 0, and it may set why when it declines.
    if (step->Op && (stage_ != 0 || BeforeRun(*step, why))) {
      if (step->Op->Run(relayWindow_.get(), message_, stage_)) return;
      why = Text(step->Op->FaultString());
    }
    if (step->Op) {
      step->Op->CloseRequestFile();
      step->Op->CloseRequest();
    }
    if (GoOnAfterFailure(*step, why)) {
      step->State = CStepOp::kPassedOver;
      Redraw(*step);
      MoveToNext();
      return;
    }
    FailStep(why);
  }
}

void CDlgSteps::RunBrowserStep(CStepOp& step) {
  ui_->id1000->setText(LoadResString(ids::kResumeStep).replace("%s", Text(step.Name)));
  CConfig config;
  // With asking turned off, the page opens at once.
  if (!config.GetAskTabs()) {
    OpenBrowser(step);
    return;
  }
  CDlgAskTabs ask(this);
  ask.SetPrompt(Text(step.Prompt));
  if (ask.exec() == QDialog::Accepted) {
    if (ask.AlwaysYes()) config.SetAskTabs(false);
    OpenBrowser(step);
  } else {
    step.State = CStepOp::kPassedOver;
    Redraw(step);
    // Declining posts stage 5, which finishes the step without opening the page; FinishStep keeps
    // the passed-over state.
    PostWinMessage(this, message_, 5, 0);
  }
}

// The address comes from the service: only a plain http(s) one goes to the browser.
void CDlgSteps::OpenBrowser(CStepOp& step) {
  // A step without an address source gives an empty address, which CheckBrowserUrl refuses.
  const std::string url = step.UrlSource ? *step.UrlSource : std::string();
  std::string problem;
  if (!CheckBrowserUrl(url, problem)) {
    FailStep(Text(problem));
    return;
  }
  // The step now waits until the user clicks its icon, which posts stage 5.
  step.State = CStepOp::kWaiting;
  Redraw(step);
  if (FAILED(CLauncher::LaunchBrowser(url))) FailStep(Text("The web browser could not be started for " + url + "."));
}

void CDlgSteps::FailStep(const QString& why) {
  success_ = false;
  // Failed stops OnStage and OnTimer from going on; a later click still asks the cancel question,
  // because only Finished accepts at once.
  phase_ = Phase::Failed;
  ui_->id2->setText("Close");
  CDlgError error(this);
  error.SetDetail(why.isEmpty() ? LoadResString(ids::kFailedUnknown) : why);
  error.exec();
}

void CDlgSteps::FinishStep() {
  if (CStepOp* step = Current()) {
    // A passed-over step keeps its arrow rather than the check mark.
    if (step->State != CStepOp::kPassedOver) step->State = CStepOp::kDone;
    Redraw(*step);
  }
  MoveToNext();
}

// The next step that is to run becomes current; after the last one the runner is finished.
void CDlgSteps::MoveToNext() {
  NewRelay();
  do {
    ++current_;
  } while (Current() && Skip(*Current()));
  if (Current()) {
    ui_->id1017->setValue(0);
    // Each new step starts at stage 0 and runs on the next timer tick.
    stage_ = 0;
    timer_.start(0);
    ui_->id10043->scrollToItem(ui_->id10043->topLevelItem(Current()->ListIndex));
    return;
  }
  phase_ = Phase::Finished;
  ui_->id1017->setRange(0, 100);
  ui_->id1017->setValue(100);
  ui_->id2->setText("Done");
  success_ = true;
  RunFinished();
  ui_->id1000->setText(FinishedText());
}

void CDlgSteps::RunAgain() {
  // Only a finished run can start again; it resets the flags and runs the list from the first
  // step, skipping as before.
  if (phase_ != Phase::Finished) return;
  phase_ = Phase::Running;
  success_ = true;
  cancelPressed_ = false;
  current_ = 0;
  stage_ = -1;
  ui_->id2->setText("Cancel");
  ui_->id1017->setRange(0, 0);
  StartRun();
}

QString CDlgSteps::FinishedText() const { return LoadResString(ids::kRequestSubmitted); }
QString CDlgSteps::CancelTitle() const { return kProductName; }
QString CDlgSteps::CancelText() const { return LoadResString(ids::kCancelRequest); }
void CDlgSteps::SetIntro(const QString& text) { ui_->introText->setText(text); }
QTreeWidget* CDlgSteps::List() const { return ui_->id10043; }

void CDlgSteps::OnButton() {
  cancelPressed_ = true;
  success_ = false;
  if (phase_ == Phase::Finished) {
    success_ = true;
    accept();
    return;
  }
  // Holding makes stages and timer ticks wait while the modal question runs its own event loop.
  holding_ = true;
  const auto answer = QMessageBox::question(this, CancelTitle(), CancelText(), QMessageBox::Yes | QMessageBox::No,
                                            QMessageBox::No);
  holding_ = false;
  if (phase_ == Phase::Finished) {  // the envelope went out while the question was open
    success_ = true;
    accept();
    return;
  }
  if (answer == QMessageBox::Yes) {
    timer_.stop();
    if (CStepOp* step = Current(); step && step->Op) {
      step->Op->CloseRequestFile();
      step->Op->CloseRequest();
    }
    // QDialog::reject is called directly, because this class's reject leads back to OnButton.
    QDialog::reject();
    return;
  }
  // Carry on with what waited.
  std::vector<int> held;
  held.swap(heldStages_);
  // Held stages replay in their order, and then a held tick restarts the timer.
  for (int stage : held) OnStage(stage);
  if (heldTimer_) {
    heldTimer_ = false;
    timer_.start(0);
  }
}

void CDlgSteps::reject() { OnButton(); }

void CDlgSteps::closeEvent(QCloseEvent* e) {
  // The close box is ignored and handled like the button, so closing goes through the same
  // question.
  e->ignore();
  OnButton();
}

// A click on the box of a step that waits for the user finishes that step; anywhere else it
// does nothing.
bool CDlgSteps::eventFilter(QObject* watched, QEvent* e) {
  if (watched != ui_->id10043->viewport() || e->type() != QEvent::MouseButtonRelease)
    return QDialog::eventFilter(watched, e);
  const QPoint at = static_cast<QMouseEvent*>(e)->position().toPoint();
  QTreeWidgetItem* item = ui_->id10043->itemAt(at);
  if (!item) return false;
  const QRect row = ui_->id10043->visualItemRect(item);
  // The icon area spans the icon's width plus 6 pixels from the row's left edge.
  const QRect icon(row.left(), row.top(), ui_->id10043->iconSize().width() + 6, row.height());
  const int index = ui_->id10043->indexOfTopLevelItem(item);
  for (const auto& step : steps_)
    if (step->ListIndex == index && step->State == CStepOp::kWaiting && icon.contains(at) && !holding_)
      PostWinMessage(this, message_, 5, 0);
  return false;
}
