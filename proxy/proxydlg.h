#pragma once
// The agent's window: one step per target recipient, run one after the other as the send
// command's step runner runs its steps; a target the service refuses is marked and the run goes
// on; once the run is over, "Retry failed" sends the refused targets again. Closing or
// minimising the window hides it into the notification area (when the desktop has one) while
// the broadcast goes on; the tray icon's menu opens it again or exits.
#include <QSystemTrayIcon>

#include <memory>
#include <vector>

#include "addin/steps/ui/dlgsteps.h"
#include "proxy/broadcast.h"

class QLabel;
class QMenu;
class QPushButton;

class CvlrProxyDlg : public CDlgSteps {
 public:
  // The message the agent's stages are posted with.
  static constexpr unsigned kStageMessage = WM_USER + 100;

  explicit CvlrProxyDlg(std::string directivePath);
  ~CvlrProxyDlg() override;

  // Loads the directive, logs in and makes the steps. False (and said in a dialog) when the
  // directive cannot be used.
  bool Prepare();
  // Targets not sent, and sent ones whose receipt could not be written.
  std::size_t Unsent() const { return broadcast_.Unsent() + broadcast_.MissingReceipts(); }
  bool HasTrayIcon() const { return tray_ != nullptr; }

 protected:
  bool BeforeRun(CStepOp& step, QString& why) override;
  void RunFinished() override;
  void StepSucceeded(CStepOp& step) override;
  bool GoOnAfterFailure(CStepOp& step, const QString& why) override;
  bool Skip(const CStepOp& step) const override;
  QIcon IconOf(const CStepOp& step) const override;
  QString FinishedText() const override;
  QString CancelTitle() const override;
  QString CancelText() const override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  void done(int result) override;

 private:
  std::size_t IndexOf(const CStepOp& step) const;
  void MakeTray();
  // A target whose request went out without an answer is sent again only when the user says so.
  bool AskResend(const CBroadcastTarget& target);
  // Something is left to try again: a refused or maybe-sent target, or a receipt not written.
  bool Retriable() const;
  void RetryFailed();

  std::string directivePath_;
  CBroadcast broadcast_;
  std::string url_, loginProblem_;
  CCredentials credentials_;
  QLabel* details_ = nullptr;  // the chosen row's whole text (a refused target's reason)
  QPushButton* retry_ = nullptr;  // shown when a finished run left something to try again
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<QMenu> trayMenu_;
};
