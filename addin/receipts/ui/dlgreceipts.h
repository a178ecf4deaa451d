#pragma once
// "AT: Importing Broadcast Receipts" (the progress dialog's layout): imports every receipt a
// manager read, one after the other, with the share done on the bar. Cancel stops; the
// documents not yet imported stay for the next import.
#include <QDialog>
#include <QTimer>

#include <memory>

#include "platform/com/connection.h"
#include "platform/com/dispatch.h"

class CReceiptMgr;

namespace Ui {
class Dlg10004;
}

class CDlgReceipts : public QDialog {
 public:
  CDlgReceipts(QWidget* owner, CReceiptMgr& manager);
  ~CDlgReceipts() override;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void ImportOne();

  std::unique_ptr<Ui::Dlg10004> ui_;
  CReceiptMgr& manager_;
  QTimer timer_;
  bool started_ = false;
};

// The import the add-in runs each time the explorer shows a task folder: the receipt
// documents waiting in the Receipts folder become task receipts, behind CDlgReceipts. Nothing is
// shown when there are none.
class CReceiptImportOnSwitch {
 public:
  CReceiptImportOnSwitch(com::ComPtr<IDispatch> application, QWidget* owner);
  ~CReceiptImportOnSwitch();
  // Listens to the explorer's folder switches.
  HRESULT Connect(IDispatch* explorer);
  // Imports what waits, with the dialog; the number of receipts made.
  std::size_t ImportNow();

 private:
  void OnFolderSwitch();

  com::ComPtr<IDispatch> application_, explorer_;
  QWidget* owner_;
  com::ComPtr<com::FunctionSink> sink_;
};
