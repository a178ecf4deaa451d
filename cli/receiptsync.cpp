/*
 * Runs the sync engine once over a task folder's receipts and reports on it. CLineSync, a
 * CSyncEngine, prints a line from RowChanged as each receipt is settled and records failure
 * reasons in the caller's SaidFailures, so a quiet run repeats a failure only when its reason
 * changed. SyncReceipts loads the receipts through Load, assigns the engine's actions, steps
 * through the items running each one's request, then prints the tally and the changed receipts.
 * The receipts that completed or were declined go back in the SyncRun for the caller to announce.
 */
#include "cli/receiptsync.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "addin/sync/syncengine.h"
#include "cli/args.h"
#include "cli/mailbox.h"
#include "cli/output.h"
#include "cli/session.h"
#include "cli/verbs.h"
#include "foundation/credentials.h"
#include "operations/protocol.h"
#include "transport/webapi.h"
#include "transport/webop.h"

namespace {

constexpr const char* kVerb = "receipts";

// The engine on a terminal: a line for each receipt as it is settled. A quiet run has no
// progress lines, and says a receipt's failure again only when its reason changed.
class CLineSync : public CSyncEngine {
 public:
  CLineSync(IDispatch* app, const CCredentials& record, const std::string& endpoint, bool quiet, SaidFailures& said)
      : CSyncEngine(app, record, endpoint), quiet_(quiet), said_(said) {}

 protected:
  void RowChanged(const CSyncItem& row) override {
    // Only settled rows count; settled_ numbers the terminal lines, e.g. "[3/12]".
    if (row.action != CSyncItem::kDone && row.action != CSyncItem::kFailed) return;
    ++settled_;
    if (row.action == CSyncItem::kFailed) {
      // operator[] adds an empty reason for a receipt not seen before, so its first failure is
      // compared with that empty reason.
      std::string& before = said_[row.entryId];
      if (quiet_ && before == row.problem) return;
      before = row.problem;
      std::fprintf(stderr, "vlr receipts: \"%s\" (%s) was not brought up to date: %s\n", Shown(row.subject).c_str(),
                   Shown(row.attestraId).c_str(), Shown(row.problem).c_str());
      return;
    }
    // A success forgets the reason, so a later failure with the same reason is said again.
    said_.erase(row.entryId);
    if (terminal_ && !quiet_)
      std::fprintf(stderr, "[%zu/%zu] %s: %s\n", settled_, Rows().size(), Shown(row.subject).c_str(), OutcomeText(row));
  }

 private:
  static const char* OutcomeText(const CSyncItem& row) {
    switch (row.outcome) {
      case CSyncItem::Outcome::Completed: return "completed";
      case CSyncItem::Outcome::Declined: return "declined";
      case CSyncItem::Outcome::Voided: return "voided";
      case CSyncItem::Outcome::InProgress: return "in progress";
      default: return "updated";
    }
  }
  bool terminal_ = ::isatty(STDERR_FILENO);
  bool quiet_;
  SaidFailures& said_;
  std::size_t settled_ = 0;
};

// "14:05" for now, local time: a watch's lines say when they happened.
std::string TimeOfDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[16];
  // "%H:%M" as in "14:05"; 16 bytes leave room to spare.
  std::strftime(text, sizeof text, "%H:%M", &local);
  return text;
}

// The receipts to sync into the engine: the folder's (found by the store's index, so a folder
// of many other tasks costs nothing), or the named ones. kExitOk, or the status said.
int Load(CLineSync& sync, Mailbox& box, IDispatch* folder, const std::vector<std::string>& items) {
  // No items named: the whole folder, with the count Receipts found.
  if (items.empty()) {
    std::int32_t count = 0;
    com::ComPtr<IDispatch> found = Mailbox::Receipts(folder, count);
    if (!found) return Refuse(kVerb, "the folder's items cannot be read", kExitFailure);
    sync.LoadItems(found.Get(), count, true);
    return kExitOk;
  }
  for (const std::string& id : items) {
    com::ComPtr<IDispatch> item = box.Item(id);
    // The first id that is no receipt ends the load, and SyncReceipts then syncs none, not even
    // the ids before it.
    if (!item || !sync.LoadItem(item.Get(), true))
      return Refuse(kVerb, "'" + id + "' is no receipt of the mailbox (no item, or no Attestra ID)");
  }
  return kExitOk;
}

}  // namespace

std::string PlainSubject(const std::string& subject) {
  // rfind at position 0 is a starts-with test; only then is everything up to the first ": "
  // dropped, so "...(declined): Lease" becomes "Lease", while "Lease: draft" without the prefix
  // stays whole.
  if (subject.rfind("Attestra", 0) != 0) return subject;
  const auto colon = subject.find(": ");
  return colon == std::string::npos ? subject : subject.substr(colon + 2);
}

SyncRun SyncReceipts(Mailbox& box, IDispatch* folder, const std::vector<std::string>& items,
                     const CCredentials& record, bool quiet, SaidFailures& said) {
  SyncRun run;
  CLineSync sync(box.Application(), record, TheApi()->Endpoint(), quiet, said);
  if ((run.status = Load(sync, box, folder, items)) != kExitOk) return run;
  sync.AssignDefaultActions();
  for (sync.Start(); !sync.Finished(); sync.NextItem()) {
    CWebSvrOp* op = sync.CurrentOp();
    // An item without a request is simply passed; a request that fails becomes the row's failure,
    // with the reason built from the operation's fault, detail and result code.
    if (op && !sync.RunCurrent())
      sync.RequestFailed(FailureText(op->FaultString(), op->FailureDetail(), op->ResultCode(), "the request"));
  }
  const CSyncEngine::Tally t = sync.Counts();
  if (!quiet)
    std::printf("Receipts: %zu, updated %d, completed %d, declined %d, voided %d, failed %d\n", sync.Rows().size(),
                t.updated, t.completed, t.declined, t.voided, t.failed);
  // What this run changed, a line a receipt; or that it changed nothing.
  bool changed = false;
  // A quiet run puts the time before each line, as in "14:05 Lease: completed".
  const std::string when = quiet ? TimeOfDay() + " " : std::string();
  for (const CSyncItem& row : sync.Rows()) {
    if (row.changes.empty()) continue;
    changed = true;
    std::printf("%s%s: %s\n", when.c_str(), Shown(PlainSubject(row.subject)).c_str(), Shown(row.changes).c_str());
    // Only receipts this run changed are reported, so a watch announces a completion or a decline
    // once.
    if (row.outcome == CSyncItem::Outcome::Completed || row.outcome == CSyncItem::Outcome::Declined)
      run.finished.push_back(row);
  }
  // Not said when something failed, so a failed run never reads as nothing to do.
  if (!changed && t.failed == 0 && !quiet) std::printf("Nothing changed.\n");
  std::fflush(stdout);
  // A lost connection outweighs the failed count: the status is kExitUnreachable even when
  // receipts failed too.
  if (sync.ConnectionLost()) {
    run.unreachable = "the service could not be reached; the receipts not reached were not synced";
    run.status = kExitUnreachable;
  } else {
    run.status = t.failed == 0 ? kExitOk : kExitFailure;
  }
  return run;
}
