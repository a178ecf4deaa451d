/*
 * Drives a CReceiptMgr one import at a time from a progress dialog, and opens that dialog when the
 * explorer switches to a task folder. CDlgReceipts starts a zero-delay single-shot timer on its
 * first show. Each tick calls ImportNext, moves the 0 to 100 bar by Imported() over Count(), and
 * re-arms the timer, until ImportNext returns false and the dialog accepts. CReceiptImportOnSwitch
 * listens to the explorer's events and builds a fresh manager on each qualifying switch.
 */
#include "addin/receipts/ui/dlgreceipts.h"

#include <QPushButton>

#include "addin/receipts/atreceipt.h"
#include "foundation/dispatcher.h"
#include "platform/outlook/codes.h"
#include "platform/outlook/events.h"
#include "ui_dlg10004.h"

namespace {

using outlook::olTaskItem;

}  // namespace

CDlgReceipts::CDlgReceipts(QWidget* owner, CReceiptMgr& manager)
    : QDialog(owner), ui_(std::make_unique<Ui::Dlg10004>()), manager_(manager) {
  ui_->setupUi(this);
  setWindowTitle("AT: Importing Broadcast Receipts");
  ui_->id10027->hide();
  ui_->id1017->setRange(0, 100);
  // Single-shot, so the next import is queued only after the previous ImportOne returned;
  // ImportOne re-arms it itself.
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { ImportOne(); });
  connect(ui_->id2, &QPushButton::clicked, this, &QDialog::reject);
}

CDlgReceipts::~CDlgReceipts() = default;

void CDlgReceipts::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // showEvent runs again after a hide and show; the flag keeps the import chain from being started
  // a second time.
  if (started_) return;
  started_ = true;
  timer_.start(0);
}

// One receipt a turn of the event loop, so that Cancel is heard between them.
void CDlgReceipts::ImportOne() {
  ui_->id1000->setText("Importing Task Receipts...");
  if (!manager_.ImportNext()) {
    ui_->id1000->setText("Done");
    ui_->id1017->setValue(100);
    accept();
    return;
  }
  const std::size_t total = manager_.Count();
  // Integer share: 3 of 7 imported gives 300 / 7 = 42; a count of zero shows 100 rather than
  // dividing by it.
  ui_->id1017->setValue(total ? static_cast<int>(manager_.Imported() * 100 / total) : 100);
  timer_.start(0);
}

CReceiptImportOnSwitch::CReceiptImportOnSwitch(com::ComPtr<IDispatch> application, QWidget* owner)
    : application_(std::move(application)), owner_(owner) {}

CReceiptImportOnSwitch::~CReceiptImportOnSwitch() {
  if (sink_) sink_->Disconnect();
}

HRESULT CReceiptImportOnSwitch::Connect(IDispatch* explorer) {
  explorer_ = explorer;
  sink_ = com::Make<com::FunctionSink>(outlook::IID_ExplorerEvents, [this](DISPID id, const com::DispParams&) {
    if (id == outlook::DISPID_FolderSwitch) OnFolderSwitch();
  });
  return sink_->Connect(explorer);
}

void CReceiptImportOnSwitch::OnFolderSwitch() {
  com::ComPtr<IDispatch> folder;
  std::int32_t type = -1;
  // Either read failing, or any folder type other than the task type, ends the handler without
  // importing.
  if (CDispatcher::GetProp(explorer_.Get(), "CurrentFolder", folder) != S_OK ||
      CDispatcher::GetProp(folder.Get(), "DefaultItemType", type) != S_OK || type != olTaskItem)
    return;
  ImportNow();
}

std::size_t CReceiptImportOnSwitch::ImportNow() {
  CReceiptMgr manager(application_);
  // When LoadAll reports nothing, no dialog is shown and zero is returned.
  if (!manager.LoadAll()) return 0;
  CDlgReceipts dialog(owner_, manager);
  dialog.exec();
  return manager.Imported();
}
