#pragma once
// Dialog 10004: runs one operation stage by stage behind a progress bar and its stage's text
// (the bytes sent while the request goes out). It ends with OK when the operation completed or
// failed (the caller reads Success() and shows the error) and with Cancel when the user
// cancelled (Cancel button, Escape or the close box).
#include <QDialog>
#include <QTimer>

#include <memory>

#include "platform/ui/qtmsgwindow.h"

class CWebSvrOp;

namespace Ui {
class Dlg10004;
}

// The message a stage posts to its window: WM_USER + 1 with the stage in wParam.
inline constexpr unsigned WMU_STAGE = WM_USER + 1;

class CDlgProgress : public QDialog {
 public:
  explicit CDlgProgress(QWidget* owner);
  ~CDlgProgress() override;

  // The operation to run (not owned).
  void SetOp(CWebSvrOp* op) { op_ = op; }
  bool Success() const { return success_; }
  bool Cancelled() const { return cancelled_; }
  int Stage() const { return stage_; }

  void reject() override;

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void OnStage(int stage);
  void OnTimer();

  std::unique_ptr<Ui::Dlg10004> ui_;
  CQtMsgWindow window_{this};
  CWebSvrOp* op_ = nullptr;
  QTimer timer_;
  int stage_ = -1;
  bool success_ = true, cancelled_ = false, started_ = false;
};
