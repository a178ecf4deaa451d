#include "addin/sync/ui/dlgsync.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>

#include "addin/sync/ui/syncimages.h"
#include "foundation/config.h"
#include "foundation/diaglog.h"
#include "foundation/stringtable.h"
#include "transport/webop.h"
#include "ui_dlg10021.h"

namespace {

constexpr int kTimerMs = 5;
const QSize kFullSize(460, 330);  // the full form when it first opens

QString Text(const std::string& text) { return QString::fromStdString(text); }

// What became of a receipt, as people read it: the envelope's outcome once the row is settled,
// a failure with its reason.
QString OutcomeText(const CSyncItem& row) {
  if (row.action == CSyncItem::kFailed)
    return row.problem.empty() ? Text(row.actionText) : "Failed: " + Text(row.problem);
  if (row.action != CSyncItem::kDone) return Text(row.actionText);
  switch (row.outcome) {
    case CSyncItem::Outcome::Completed: return row.changes.find("signed copy") != std::string::npos
                                                   ? "Completed, signed copy attached"
                                                   : "Completed";
    case CSyncItem::Outcome::Declined: return "Declined";
    case CSyncItem::Outcome::Voided: return "Voided";
    case CSyncItem::Outcome::InProgress: return "In progress";
    default: return Text(row.actionText);
  }
}

}  // namespace

CDlgSync::CDlgSync(QWidget* owner, com::ComPtr<IDispatch> application, CCredentials credentials, std::string url)
    : QDialog(owner),
      CSyncEngine(std::move(application), std::move(credentials), std::move(url)),
      ui_(std::make_unique<Ui::Dlg10021>()),
      images_(SyncActionImages()) {
  ui_->setupUi(this);
  // The status line is read, not typed into: no box around it.
  ui_->id10030->setReadOnly(true);
  ui_->id10030->setFrame(false);
  ui_->id10030->setFocusPolicy(Qt::NoFocus);
  ui_->id10030->setStyleSheet("background: transparent");
  ui_->id1017->setRange(0, 0);  // busy, not an empty box, until the run says how far it is
  // Three columns of a third of the list each, as the list's width changes.
  ui_->id1005->header()->setSectionResizeMode(QHeaderView::Stretch);
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { OnTimer(); });
  connect(ui_->id2, &QPushButton::clicked, this, &CDlgSync::reject);
  connect(ui_->id1000, &QPushButton::clicked, this, [this] { SetDetails(!detailsShown_); });
}

CDlgSync::~CDlgSync() = default;

void CDlgSync::SetItems(com::ComPtr<IDispatch> collection, std::int32_t count) {
  collection_ = std::move(collection);
  count_ = count;
}

void CDlgSync::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (started_) return;
  started_ = true;
  OnInitDialog();
}

void CDlgSync::OnInitDialog() {
  DiagLog().Comment("CDlgSync::OnInitDialog");
  SetDetails(!CConfig().GetSyncSize());
  if (collection_) LoadItems(collection_.Get(), count_, true);
  for (CSyncItem& row : ShownRows()) {
    auto* item = new QTreeWidgetItem(ui_->id1005, QStringList{Text(row.actionText), Text(row.subject), Text(row.dueDate)});
    item->setIcon(0, images_[static_cast<std::size_t>(row.action)]);
    row.rowIndex = ui_->id1005->indexOfTopLevelItem(item);
  }
  AssignDefaultActions();
  Start();
  Pump();
}

// The list shows below the separator; the small form ends above it.
void CDlgSync::SetDetails(bool shown) {
  detailsShown_ = shown;
  ui_->id1005->setVisible(shown);
  ui_->id1000->setText(shown ? "<< Details" : "Details >>");
  const int width = std::max(this->width(), kFullSize.width());
  if (shown) {
    resize(width, std::max(height(), kFullSize.height()));
  } else {
    adjustSize();  // down to the separator
    resize(width, height());
  }
}

void CDlgSync::ShowStatus(const std::string& text) { ui_->id10030->setText(Text(text)); }

void CDlgSync::RowChanged(const CSyncItem& row) {
  if (QTreeWidgetItem* item = ui_->id1005->topLevelItem(row.rowIndex)) {
    item->setText(0, OutcomeText(row));
    if (row.action >= 0 && static_cast<std::size_t>(row.action) < images_.size())
      item->setIcon(0, images_[static_cast<std::size_t>(row.action)]);  // the action is the image
    if (!row.problem.empty()) item->setToolTip(0, Text(row.problem));
    ui_->id1005->scrollToItem(item);
  }
}

void CDlgSync::ShowProgress(int started, int count) {
  ui_->id1017->setRange(0, count > 0 ? count : 100);
  ui_->id1017->setValue(count > 0 ? started : 0);
}

void CDlgSync::AllDone() {
  ui_->id2->setText(Text(ResText(ids::kClose)));
  // Receipts without a due date leave the column empty: it goes.
  bool dueDates = false;
  for (const CSyncItem& row : Rows()) dueDates = dueDates || !row.dueDate.empty();
  ui_->id1005->setColumnHidden(2, !dueDates);
  CConfig().SetSyncSize(!detailsShown_);
  if (Rows().empty()) ui_->id1017->setValue(ui_->id1017->maximum());
}

// After the engine moved on: the next request starts, a row without one passes, or the end.
void CDlgSync::Pump() {
  if (Finished()) {
    if (!detailsShown_ && !Rows().empty()) accept();
    return;
  }
  relay_ = std::make_unique<CMsgRelay>([this](QEvent* e) { event(e); });
  relayWindow_ = std::make_unique<CQtMsgWindow>(relay_.get());
  step_ = 0;
  timer_.start(kTimerMs);
}

bool CDlgSync::event(QEvent* e) {
  const CWinMsgEvent* message = CWinMsgEvent::From(e);
  if (!message || message->message != WMU_RUN_OP) return QDialog::event(e);
  OnRunOp(static_cast<int>(message->wParam));
  return true;
}

void CDlgSync::OnRunOp(int step) {
  CWebSvrOp* op = CurrentOp();
  if (!op) return;
  const bool again = step == step_;
  step_ = step;
  if (step < 5) {
    std::string text = op->ProgressText(step) ? op->ProgressText(step) : "";
    if (step == 4 && op->Kind() == "OpReqPDF" && text.find("%lu") != std::string::npos)
      text.replace(text.find("%lu"), 3, std::to_string(op->BytesReceived()));
    if (!text.empty()) ShowStatus(text);
    // A step that goes on (the next piece of a signed PDF) runs at once: a pause per piece
    // would make a large copy take minutes.
    timer_.start(again ? 0 : kTimerMs);
    return;
  }
  op->CloseRequest();
  NextItem();
  Pump();
}

void CDlgSync::OnTimer() {
  timer_.stop();
  CWebSvrOp* op = CurrentOp();
  if (!op) {
    NextItem();
    Pump();
    return;
  }
  if (op->Run(relayWindow_.get(), WMU_RUN_OP, step_)) return;
  // A request that fails fails its row; the others still go.
  op->CloseRequestFile();
  op->CloseRequest();
  std::string why = op->FaultString();
  if (why.empty()) why = op->FailureDetail();
  RequestFailed(why);
  NextItem();
  Pump();
}

void CDlgSync::reject() {
  timer_.stop();
  relay_.reset();  // a request under way is abandoned with the dialog
  CConfig().SetSyncSize(!detailsShown_);
  QDialog::reject();
}
