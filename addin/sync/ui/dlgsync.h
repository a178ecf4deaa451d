#pragma once
// "Synchronizing with Attestra" (dialog 10021): the synchronisation engine behind a status
// line, a progress bar and, in the full form, the list of rows (Action, Subject, Due Date).
// One request at a time, a stage a turn of the event loop: a stage posts WMU_RUN_OP with the
// next one, a 5 ms timer runs it. "Details >>" / "<< Details" switch the forms (kept in
// "SyncSize"); with the small form the dialog closes by itself at the end.
#include <QDialog>
#include <QIcon>
#include <QTimer>

#include <memory>
#include <vector>

#include "addin/sync/syncengine.h"
#include "platform/ui/qtmsgwindow.h"

namespace Ui {
class Dlg10021;
}

class CDlgSync : public QDialog, public CSyncEngine {
 public:
  CDlgSync(QWidget* owner, com::ComPtr<IDispatch> application, CCredentials credentials, std::string url);
  ~CDlgSync() override;

  // What to synchronise: the selection (its `count` items), else the folder's items; loaded
  // when the dialog starts.
  void SetItems(com::ComPtr<IDispatch> collection, std::int32_t count);
  bool DetailsShown() const { return detailsShown_; }

  void reject() override;

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;

  void ShowStatus(const std::string& text) override;
  void RowChanged(const CSyncItem& row) override;
  void ShowProgress(int started, int count) override;
  void AllDone() override;

 private:
  void OnInitDialog();
  void SetDetails(bool shown);
  void Pump();
  void OnRunOp(int step);
  void OnTimer();

  std::unique_ptr<Ui::Dlg10021> ui_;
  std::vector<QIcon> images_;  // by action code
  com::ComPtr<IDispatch> collection_;
  std::int32_t count_ = 0;
  std::unique_ptr<CMsgRelay> relay_;
  std::unique_ptr<CQtMsgWindow> relayWindow_;
  QTimer timer_;
  int step_ = 0;
  bool started_ = false, detailsShown_ = false;
};
