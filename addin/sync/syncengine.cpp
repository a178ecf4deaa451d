/*
 * Drives the receipt synchronisation row by row over shown_: LoadItems fills it,
 * AssignDefaultActions marks each row for a pull, Start takes the first row, and each NextItem
 * call writes the finished request's answer into its receipt (PostOp), then either asks for the
 * same row's signed copy or settles the row and takes the next. The current request is held by
 * CPushPull; the driver runs it and reports a failure through RequestFailed. RunCurrent also runs
 * the following request on a CWorker thread, kept in ahead_, which TakeAhead adopts only when it
 * is the request wanted next and otherwise discards.
 */
#include "addin/sync/syncengine.h"

#include "foundation/diaglog.h"
#include "foundation/stringtable.h"
#include "foundation/worker.h"
#include "operations/opreqpdf.h"
#include "operations/opreqstat.h"
#include "transport/webop.h"

CSyncEngine::CSyncEngine(com::ComPtr<IDispatch> application, CCredentials credentials, std::string url)
    : CPushPull(std::move(application), std::move(credentials), std::move(url)) {}

// A request run ahead: for which row, which of its requests, and (once run) whether it succeeded.
struct CSyncEngine::Ahead {
  CSyncItem* row;
  bool pdf;
  std::unique_ptr<CWebSvrOp> op;
  bool ok = false;
};

CSyncEngine::~CSyncEngine() = default;

HRESULT CSyncEngine::LoadItems(IDispatch* collection, std::int32_t count, bool shown) {
  // Outlook collections are 1-based, so i runs from 1 to count; a zero or negative count loads
  // nothing, and LoadItems returns S_OK either way.
  for (std::int32_t i = 1; i <= count; ++i) {
    com::ComPtr<IDispatch> item;
    if (SUCCEEDED(CallMethod(collection, "Item", {com::Variant(i)}, item))) LoadItem(item.Get(), shown);
  }
  return S_OK;
}

bool CSyncEngine::LoadItem(IDispatch* item, bool shown) {
  auto row = std::make_unique<CSyncItem>();
  row->itemType = mode_;
  row->kind = mode_ == 3 ? "Task" : "Contact";
  if (FAILED(LoadOneItem(*row, item))) return false;
  // Contact mode keeps items without an Attestra ID; task mode gives them no row.
  if (mode_ == 3 && row->attestraId.empty()) return false;  // only receipts are synchronised
  // Named twice, a receipt is still one row: its signed copy is attached once.
  if (!row->entryId.empty() && shown_.FindIf([&](const CSyncItem& r) { return r.entryId == row->entryId; }))
    return true;
  // With shown false the row is built and checked, then freed with its unique_ptr; only the true
  // result is left.
  if (shown) shown_.Append(std::move(row));
  return true;
}

void CSyncEngine::AssignDefaultActions() {
  for (CSyncItem& row : shown_) {
    row.action = CSyncItem::kPull;
    row.actionText = ResText(ids::kUpdateOutlook);
    RowChanged(row);
  }
}

void CSyncEngine::Start() {
  begun_ = true;
  next_ = shown_.begin();
  ShowStatus(ResText(ids::kSyncInProgress));
  ShowProgress(0, static_cast<int>(shown_.size()));
  TakeNextRow();
}

void CSyncEngine::RequestFailed(std::string why) {
  requestFailed_ = true;
  requestProblem_ = std::move(why);
}

void CSyncEngine::Fail(CSyncItem& row, std::string why) {
  row.action = CSyncItem::kFailed;
  row.actionText = ResText(ids::kActionFailed);
  if (row.problem.empty()) row.problem = std::move(why);
}

// What the finished request brought is written into the row's receipt. A receipt that cannot be
// opened or saved fails its row: it was not brought up to date.
void CSyncEngine::PostOp() {
  CSyncItem* row = Current();
  CWebSvrOp* op = CurrentOp();
  if (!row || !op) return;
  // A request counts as succeeded only with no failure reported and an S_OK result; a time-out or
  // internet exception also marks the connection lost, which makes NextItem fail every row not yet
  // reached.
  const bool ok = !requestFailed_ && op->ResultCode() == S_OK;
  if (op->ResultCode() == kInternetException || op->ResultCode() == kTimedOut) connectionLost_ = true;
  if (!ok) {
    // Fail keeps a problem already recorded on the row, so the first reason stands.
    Fail(*row, requestProblem_.empty() ? ResText(ids::kFailedUnknown) : requestProblem_);
  } else {
    com::ComPtr<IDispatch> item;
    if (FAILED(OpenItem(*row, item))) {
      Fail(*row, "the receipt is no longer in the mailbox");
    } else {
      HRESULT written = E_FAIL;
      // The request's type chooses the writer: a status answer goes through AbsorbStatus (which
      // can mark the PDF pending), a PDF answer with a result is attached; a PDF request without a
      // result leaves E_FAIL, so the row fails.
      if (auto* status = dynamic_cast<OpReqStat*>(op)) {
        written = AbsorbStatus(item.Get(), *row, status->Status());
      } else if (auto* pdf = dynamic_cast<OpReqPDF*>(op); pdf && pdf->Result()) {
        written = AttachSignedCopy(item.Get(), *row, *pdf->Result());
      }
      if (SUCCEEDED(written)) {
        row->actionText = ResText(ids::kTaskUpdated);
      } else {
        Fail(*row, "the receipt could not be written");
      }
    }
  }
  // Cleared so no failure carries over to the next request; DropOp leaves CurrentOp null until
  // another is made current.
  requestFailed_ = false;
  requestProblem_.clear();
  DropOp();
}

void CSyncEngine::Settle(CSyncItem& row) {
  // kNone and kFailed stay as they are; any other action, such as kPull, becomes kDone, so a
  // pulled row whose status was written shows the updated message with its subject.
  if (row.action != CSyncItem::kNone && row.action != CSyncItem::kFailed) row.action = CSyncItem::kDone;
  const std::string& label = mode_ == 3 ? row.subject : row.name;
  ShowStatus(ResFill(row.action == CSyncItem::kNone   ? ids::kSyncingRow
                  : row.action == CSyncItem::kDone ? ids::kUpdatedRow
                                                   : ids::kFailedRow,
                     {label}));
  RowChanged(row);
}

void CSyncEngine::NextItem() {
  // Before Start or after the end this does nothing, so an extra timer turn is harmless.
  if (!begun_ || finished_) return;
  PostOp();
  if (connectionLost_) {
    FailTheRest();
    return;
  }
  if (CSyncItem* row = Current()) {
    // A completed envelope's signed copy comes in the same pass, before the row is settled.
    if (mode_ == 3 && row->action != CSyncItem::kFailed && row->pdfPending && row->attestraPdf.empty()) {
      DiagLog().Comment("NextItem: PullPDF...");
      // Cleared before asking, so the next NextItem, which handles the PDF's answer, settles the
      // row instead of asking again.
      row->pdfPending = false;
      // Returning without settling keeps the row current while its PDF request runs.
      if (TakeAhead(*row, true) || SUCCEEDED(PullPDF(*row))) return;
      Fail(*row, "the signed copy could not be asked for");
    }
    Settle(*row);
  }
  // started_ counts rows taken so far: after the second of ten rows is settled the bar shows 2 of
  // 10, then the third is taken.
  ShowProgress(static_cast<int>(started_), static_cast<int>(shown_.size()));
  TakeNextRow();
}

void CSyncEngine::FailTheRest() {
  // The current row is settled with what it has; TakeNextRow then finds next_ at the end and
  // finishes the run.
  if (CSyncItem* row = Current()) Settle(*row);
  for (; next_ != shown_.end(); ++next_) {
    Fail(*next_, "not synced: the connection to the service failed before its turn");
    Settle(*next_);
  }
  ShowProgress(static_cast<int>(shown_.size()), static_cast<int>(shown_.size()));
  TakeNextRow();
}

void CSyncEngine::TakeNextRow() {
  // current_ points into shown_ and next_ moves past it; past the last row current_ is null.
  current_ = next_ != shown_.end() ? &*next_++ : nullptr;
  CSyncItem* row = current_;
  // At the end a request still running ahead is waited for and dropped, and finished_ stops
  // further NextItem calls.
  if (!row) {
    DiagLog().Comment("NextItem: Last item housekeeping");
    DropAhead();
    finished_ = true;
    ShowStatus(ResText(ids::kSyncComplete));
    AllDone();
    return;
  }
  ++started_;
  DiagLog().CommentText("NextItem: Syncing %s", row->subject.c_str());
  // Only kPull rows get a request; any other row leaves none current, so the driver's next
  // NextItem settles it.
  if (row->action == CSyncItem::kPull) {
    DiagLog().Comment("NextItem: PullStatus...");
    if (!TakeAhead(*row, false) && FAILED(PullStatus(*row))) Fail(*row, "the receipt has no envelope ID");
  } else {
    DropAhead();
  }
}

bool CSyncEngine::RunCurrent() {
  CWebSvrOp* op = CurrentOp();
  if (!op) return false;
  // An adopted request is not run again: currentRan_ holds what its worker run returned, and is
  // reset so the next request runs normally.
  const bool ok = currentRan_ ? *currentRan_ : op->Run(nullptr, 0, 0);
  currentRan_.reset();
  // A failed request starts nothing ahead, since its row will fail.
  if (!ok || op->ResultCode() != S_OK) return false;
  RunAhead();
  return true;
}

void CSyncEngine::RunAhead() {
  CSyncItem* row = Current();
  // At most one request runs ahead.
  if (!row || ahead_) return;
  // What NextItem will ask next, unless writing this answer fails.
  CSyncItem* next = nullptr;
  bool pdf = false;
  const auto* status = dynamic_cast<const OpReqStat*>(CurrentOp());
  // A complete envelope (PercentComplete 100 or more) on a task row without a PDF makes the same
  // row's signed copy next; otherwise the next row's status, when that row will be pulled.
  if (mode_ == 3 && status && status->Status().PercentComplete >= 100 && row->attestraPdf.empty()) {
    next = row;
    pdf = true;
  } else if (next_ != shown_.end() && next_->action == CSyncItem::kPull) {
    next = &*next_;
  }
  if (!next) return;
  std::unique_ptr<CWebSvrOp> op = pdf ? PdfRequest(*next) : StatusRequest(*next);
  if (!op) return;
  // The worker holds only a raw pointer into ahead_, so ahead_ is released only after
  // worker_->Wait(), as TakeAhead and DropAhead do.
  ahead_ = std::make_unique<Ahead>(Ahead{next, pdf, std::move(op)});
  if (!worker_) worker_ = std::make_unique<CWorker>();
  worker_->Post([ahead = ahead_.get()] { ahead->ok = ahead->op->Run(nullptr, 0, 0); });
}

bool CSyncEngine::TakeAhead(const CSyncItem& row, bool pdf) {
  if (!ahead_) return false;
  // Waiting first ensures the worker has finished with op and written ok.
  worker_->Wait();
  std::unique_ptr<Ahead> ahead = std::move(ahead_);
  // A mismatch, such as a PDF run ahead for a row whose status could not be written, drops that
  // request when the local pointer goes out of scope.
  if (ahead->row != &row || ahead->pdf != pdf) return false;
  currentRan_ = ahead->ok;
  SetCurrentOp(std::move(ahead->op));
  return true;
}

void CSyncEngine::DropAhead() {
  if (!ahead_) return;
  worker_->Wait();
  ahead_.reset();
}

// Failed rows count only as failed; done rows count as updated and once more under their outcome;
// rows still kNone or kPull are not counted.
CSyncEngine::Tally CSyncEngine::Counts() const {
  Tally t;
  for (const CSyncItem& row : shown_) {
    if (row.action == CSyncItem::kFailed) {
      ++t.failed;
      continue;
    }
    if (row.action != CSyncItem::kDone) continue;
    ++t.updated;
    t.completed += row.outcome == CSyncItem::Outcome::Completed;
    t.declined += row.outcome == CSyncItem::Outcome::Declined;
    t.voided += row.outcome == CSyncItem::Outcome::Voided;
  }
  return t;
}
