#pragma once
// Dialog 10032, the step runner: its steps in a list, each with the picture of its state, run
// one after the other stage by stage; a browser step opens its page and waits until the user
// clicks its box. The button reads "Cancel" while it runs, "Close" after a failure and "Done"
// at the end; DoModal (exec) gives OK only for "Done".
//
// Cancelling asks first; while the question is open the run holds still, so that the answer
// cannot cancel an envelope that went out meanwhile. Escape and the close box cancel the same
// way.
#include <QDialog>
#include <QIcon>
#include <QTimer>

#include <memory>
#include <vector>

#include "addin/steps/stepop.h"
#include "platform/ui/qtmsgwindow.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace Ui {
class Dlg10032;
}

class CDlgSteps : public QDialog {
 public:
  // `message`: the number the stages are posted with (the broadcast agent has its own).
  explicit CDlgSteps(QWidget* owner, unsigned message = WM_USER + 1);
  ~CDlgSteps() override;

  // The runner takes the step.
  void AppendStep(std::unique_ptr<CStepOp> step);
  const CStepList& Steps() const { return steps_; }
  // The steps back, once the runner is done with them.
  CStepList TakeSteps() { return std::move(steps_); }
  bool Success() const { return success_; }
  bool CancelPressed() const { return cancelPressed_; }
  int Stage() const { return stage_; }
  // The runner's state as the user sees it, by the button's caption.
  enum class Phase { Running, Failed, Finished };
  Phase CurrentPhase() const { return phase_; }

  void reject() override;

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

  // What a runner of other steps (the broadcast agent's) changes. BeforeRun: an operation
  // step's stage 0 is about to run; false keeps it from running, as a failure said by `why`.
  // StepSucceeded: an operation step completed.
  // GoOnAfterFailure: an operation step failed; true marks it passed over and goes on with the
  // next step, false (the default) stops the run and says why. RunFinished: the last step is
  // behind, the window not yet closed.
  virtual bool BeforeRun(CStepOp&, QString& /*why*/) { return true; }
  virtual void StepSucceeded(CStepOp&) {}
  virtual bool GoOnAfterFailure(CStepOp&, const QString&) { return false; }
  virtual void RunFinished() {}
  // A step already done (by an earlier run) is not run again.
  virtual bool Skip(const CStepOp& step) const { return step.State == CStepOp::kDone; }
  // The picture of a step's row: its state's, unless the runner knows better (a refused target).
  virtual QIcon IconOf(const CStepOp& step) const;
  virtual QString FinishedText() const;
  virtual QString CancelTitle() const;
  virtual QString CancelText() const;
  void SetIntro(const QString& text);
  void Redraw(const CStepOp& step);
  QTreeWidget* List() const;
  // Runs the Cancel path as the Cancel button does.
  void OnButton();
  // After the run finished: runs the steps again from the first one Skip does not pass over
  // (a runner that made failed steps pending again retries them).
  void RunAgain();

 private:
  void StartRun();
  void OnStage(int stage);
  void OnTimer();
  void RunBrowserStep(CStepOp& step);
  void OpenBrowser(CStepOp& step);
  void FailStep(const QString& why);
  void FinishStep();
  void MoveToNext();
  CStepOp* Current() const { return current_ < steps_.size() ? steps_[current_].get() : nullptr; }

  std::unique_ptr<Ui::Dlg10032> ui_;
  unsigned message_;
  // The current step's operation posts its stages to a relay of its own: when the runner moves
  // on, the relay goes, and a stage the operation posted late is dropped with it.
  std::unique_ptr<QObject> relay_;
  std::unique_ptr<CQtMsgWindow> relayWindow_;
  void NewRelay();
  CStepList steps_;
  std::vector<QIcon> images_;
  std::size_t current_ = 0;
  QTimer timer_;
  int stage_ = -1;
  bool success_ = true, cancelPressed_ = false, started_ = false;
  Phase phase_ = Phase::Running;
  // While the Cancel question is open: what came in meanwhile waits.
  bool holding_ = false, heldTimer_ = false;
  std::vector<int> heldStages_;
};
