/*
 * Shows the contact synchronisation in a dialog: the constructor builds a status label, a
 * three-column list and a Cancel button, SetContacts names the folder and selection, and the first
 * showEvent loads the contacts and starts the run. A zero-delay single-shot timer then calls Turn
 * once per pass of the event loop, running the current request synchronously and calling NextItem
 * until the run is finished. The engine's hooks RowChanged, ShowStatus and AllDone draw each row,
 * the status line and the closing summary.
 */
#include "addin/sync/ui/dlgcontactsync.h"

#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "addin/sync/ui/syncimages.h"
#include "foundation/stringtable.h"
#include "transport/webop.h"

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

CDlgContactSync::CDlgContactSync(QWidget* owner, com::ComPtr<IDispatch> application, CCredentials credentials,
                                 std::string url)
    : QDialog(owner), CContactSync(std::move(application), std::move(credentials), std::move(url)) {
  setObjectName("contactSync");
  setWindowTitle("Synchronizing contacts with Attestra");
  status_ = new QLabel(Text(ResText(ids::kComputing)));
  status_->setObjectName("status");
  status_->setWordWrap(true);
  list_ = new QTreeWidget;
  list_->setObjectName("rows");
  list_->setHeaderLabels({"Action", "Name", "E-mail"});
  list_->setRootIsDecorated(false);
  list_->header()->setSectionResizeMode(QHeaderView::Stretch);
  close_ = new QPushButton("Cancel");
  close_->setObjectName("close");
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(close_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(status_);
  layout->addWidget(list_, 1);
  layout->addLayout(buttons);
  resize(560, 360);
  // Single-shot, so Turn restarts it only while work remains and turns never overlap.
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { Turn(); });
}

void CDlgContactSync::SetContacts(com::ComPtr<IDispatch> folder, com::ComPtr<IDispatch> selection) {
  folder_ = std::move(folder);
  selection_ = std::move(selection);
}

void CDlgContactSync::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // showEvent comes on every show; started_ keeps loading and starting to the first one.
  if (started_) return;
  started_ = true;
  // Without a folder, or when loading fails, AllDone still writes the summary and the timer is
  // never started.
  if (!folder_ || FAILED(LoadContacts(folder_.Get(), selection_.Get()))) {
    ShowStatus("The contacts cannot be read.");
    AllDone();
    return;
  }
  // Every loaded row gets its list entry before the first request runs.
  for (const CSyncItem& row : Rows()) RowChanged(row);
  Start();
  timer_.start(0);
}

// One request, then the next turn: the rows it settled are drawn in between.
void CDlgContactSync::Turn() {
  if (Finished()) return;
  // A request that fails to run, or ends with a result other than S_OK, is reported with its fault
  // string or the generic failure text; without a current request NextItem simply moves on.
  if (CWebSvrOp* op = CurrentOp(); op && (!op->Run(nullptr, 0, 0) || op->ResultCode() != S_OK)) {
    const std::string fault = op->FaultString();
    RequestFailed(fault.empty() ? ResText(ids::kFailedUnknown) : fault);
  }
  NextItem();
  if (!Finished()) timer_.start(0);
}

void CDlgContactSync::RowChanged(const CSyncItem& row) {
  // operator[] inserts null for a row not seen yet, so its first call creates the list entry; rows
  // are keyed by address, so each row keeps one entry.
  QTreeWidgetItem*& item = items_[&row];
  if (!item) item = new QTreeWidgetItem(list_);
  item->setText(0, Text(row.actionText));
  item->setText(1, Text(row.name));
  item->setText(2, Text(row.email));
  static const std::vector<QIcon> images = SyncActionImages();
  // An action outside the image list leaves the icon as it was.
  if (row.action >= 0 && static_cast<std::size_t>(row.action) < images.size())
    item->setIcon(0, images[static_cast<std::size_t>(row.action)]);
  // The tool tip gives the row's problem when it has one, else its action text.
  item->setToolTip(0, Text(row.problem.empty() ? row.actionText : row.problem));
}

void CDlgContactSync::ShowStatus(const std::string& text) { status_->setText(Text(text)); }

void CDlgContactSync::AllDone() {
  const Tally t = Counts();
  // With no problem from the address book the counts are shown; otherwise only the problem.
  if (Problem().empty())
    status_->setText(QString("%1: linked %2, created %3, updated %4, pushed %5, conflicts %6, failed %7.")
                         .arg(Text(ResText(ids::kSyncComplete)))
                         .arg(t.linked)
                         .arg(t.created)
                         .arg(t.pulled)
                         .arg(t.pushed)
                         .arg(t.conflicts)
                         .arg(t.failed));
  else
    status_->setText("The address book could not be read: " + Text(Problem()));
  // The button keeps rejecting the dialog; only its label changes to Close.
  close_->setText(Text(ResText(ids::kClose)));
}
