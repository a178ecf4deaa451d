// vlr receipts import: the receipt documents the broadcast agent left become task receipts in
// the mailbox, as the add-in does when a task folder is opened, without a window.
// vlr receipts sync: the sync command on a task folder without a window: each receipt's
// envelope status written into it, the signed copy attached once the envelope completed.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "addin/receipts/atreceipt.h"
#include "addin/sync/syncengine.h"
#include "cli/args.h"
#include "cli/desktopnotices.h"
#include "cli/mailbox.h"
#include "cli/output.h"
#include "cli/session.h"
#include "cli/verbs.h"
#include "foundation/credentials.h"
#include "foundation/dispatcher.h"
#include "foundation/stringtable.h"
#include "operations/protocol.h"
#include "transport/webapi.h"
#include "transport/webop.h"

namespace {

constexpr const char* kVerb = "receipts";

const char* const kHelp =
    "usage: vlr receipts import\n"
    "       vlr receipts sync [FOLDER] [--all | --item ENTRYID...] [--watch [--interval S]]\n"
    "                         [--email EMAIL --password PASSWORD]\n"
    "\n"
    "import: turns every receipt document in the Receipts folder into a task receipt with the\n"
    "  sent mail rebuilt and embedded, and prints 'Receipt: ENTRYID' for each. A document is\n"
    "  deleted once its task is saved; one that cannot be read is kept as '*.bad' and named on\n"
    "  standard error.\n"
    "sync: logs in as 'vlr login' does and brings the receipts of a task folder (default Tasks)\n"
    "  up to date, as the add-in's sync command does: each receipt's completion, status, subject\n"
    "  (declined, voided) and decliners, and, once its envelope is complete, the signed copy\n"
    "  attached as 'Signed Copy' (once). All receipts of the folder (--all, the default), or the\n"
    "  ones named with --item. On a terminal a line per receipt; then a summary: updated,\n"
    "  completed, declined, voided, failed, and a line for each receipt this run changed\n"
    "  (\"Lease: completed, signed copy attached\"), or \"Nothing changed.\". Nothing is sent\n"
    "  while the mailbox works offline.\n"
    "  --watch: syncs again every S seconds (default 60) until Ctrl-C, printing only what changed,\n"
    "  each line after the time; after the service could not be reached it waits twice as long\n"
    "  each time, up to ten minutes, then goes back to S. When an envelope completes or is\n"
    "  declined a desktop notification says so (where a desktop session bus is there).\n"
    "\n"
    "Exit status: 0 done (every receipt updated, or none there; a watch: stopped); 1 some could\n"
    "not be (named on standard error), or the mailbox is offline; 2 usage, or no mailbox; 3 the\n"
    "service rejected the credentials (a watch stops then); 4 the service could not be reached.\n";

int Import() {
  Mailbox box;
  std::string problem;
  if (!box.Open(false, problem)) return Refuse(kVerb, problem);
  CReceiptMgr manager(box.Application());
  manager.LoadAll();
  while (manager.ImportNext()) {
  }
  for (const std::string& made : manager.Made()) std::printf("Receipt: %s\n", made.c_str());
  for (const std::string& p : manager.Problems()) std::fprintf(stderr, "vlr receipts: %s\n", p.c_str());
  return manager.Problems().empty() ? kExitOk : kExitFailure;
}

// The engine on a terminal: a line for each receipt as it is settled. A watch's later rounds
// are quiet: no progress lines, and a receipt's failure is said again only when its reason changed.
class CLineSync : public CSyncEngine {
 public:
  using Failures = std::map<std::string, std::string>;  // entry id -> the reason last said
  CLineSync(IDispatch* app, const CCredentials& record, const std::string& endpoint, bool quiet, Failures& said)
      : CSyncEngine(app, record, endpoint), quiet_(quiet), said_(said) {}

 protected:
  void RowChanged(const CSyncItem& row) override {
    if (row.action != CSyncItem::kDone && row.action != CSyncItem::kFailed) return;
    ++settled_;
    if (row.action == CSyncItem::kFailed) {
      std::string& before = said_[row.entryId];
      if (quiet_ && before == row.problem) return;
      before = row.problem;
      std::fprintf(stderr, "vlr receipts: \"%s\" (%s) was not brought up to date: %s\n", Shown(row.subject).c_str(),
                   Shown(row.attestraId).c_str(), Shown(row.problem).c_str());
      return;
    }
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
  Failures& said_;
  std::size_t settled_ = 0;
};

// "14:05" for now, local time: a watch's lines say when they happened.
std::string TimeOfDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M", &local);
  return text;
}

// A receipt's subject without the prefix the receipts carry ("Attestra: ", "Attestra(declined): ").
std::string PlainSubject(const std::string& subject) {
  if (subject.rfind("Attestra", 0) != 0) return subject;
  const auto colon = subject.find(": ");
  return colon == std::string::npos ? subject : subject.substr(colon + 2);
}

struct SyncArgs {
  std::string folder = "Tasks";
  std::vector<std::string> items;
  bool all = false;
  bool watch = false;
  int interval = 60;  // seconds between a watch's rounds
  LoginChoice login;
};

int ParseSync(const Args& args, SyncArgs& out) {
  bool folderGiven = false, intervalGiven = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--all") {
      out.all = true;
    } else if (a == "--item" && i + 1 < args.size()) {
      out.items.push_back(args[++i]);
    } else if (a == "--watch") {
      out.watch = true;
    } else if (a == "--interval" && i + 1 < args.size()) {
      const std::optional<std::int32_t> seconds = ParseDays(args[++i]);
      if (!seconds || *seconds < 1 || *seconds > 86400)
        return UsageError(kVerb, "--interval takes whole seconds from 1 to 86400, not '" + args[i] + "'", kHelp);
      out.interval = *seconds;
      intervalGiven = true;
    } else if (TakeLoginOption(args, i, out.login)) {
    } else if (!a.empty() && a[0] != '-' && !folderGiven) {
      out.folder = a;
      folderGiven = true;
    } else {
      return UsageError(kVerb, "unexpected argument '" + a + "'", kHelp);
    }
  }
  if (out.all && !out.items.empty()) return UsageError(kVerb, "--all or --item, not both", kHelp);
  if (intervalGiven && !out.watch) return UsageError(kVerb, "--interval goes with --watch", kHelp);
  return kExitOk;
}

// What a round of the sync left: its exit status, and the receipts whose envelope completed or
// was declined in it (for the watch's notifications).
struct RoundResult {
  int status = kExitOk;
  std::vector<CSyncItem> finished;
};

// One sync of the folder's receipts (or the named ones) after the login. A quiet round (a
// watch's later ones) prints only what changed, each line after the time of day.
RoundResult SyncRound(Mailbox& box, IDispatch* folder, const SyncArgs& parsed, const CCredentials& record,
                      bool quiet, CLineSync::Failures& said) {
  RoundResult result;
  CLineSync sync(box.Application(), record, TheApi()->Endpoint(), quiet, said);
  if (parsed.items.empty()) {
    // Only receipts, found by the store's index: a folder of many other tasks costs nothing.
    std::int32_t count = 0;
    com::ComPtr<IDispatch> items = Mailbox::Receipts(folder, count);
    if (!items) {
      result.status = Refuse(kVerb, "the folder's items cannot be read", kExitFailure);
      return result;
    }
    sync.LoadItems(items.Get(), count, true);
  } else {
    for (const std::string& id : parsed.items) {
      com::ComPtr<IDispatch> item = box.Item(id);
      if (!item || !sync.LoadItem(item.Get(), true)) {
        result.status = Refuse(kVerb, "'" + id + "' is no receipt of the mailbox (no item, or no Attestra ID)");
        return result;
      }
    }
  }
  sync.AssignDefaultActions();
  for (sync.Start(); !sync.Finished(); sync.NextItem()) {
    CWebSvrOp* op = sync.CurrentOp();
    if (op && (!op->Run(nullptr, 0, 0) || op->ResultCode() != S_OK))
      sync.RequestFailed(FailureText(op->FaultString(), op->FailureDetail(), op->ResultCode(), "the request"));
  }
  const CSyncEngine::Tally t = sync.Counts();
  if (!quiet)
    std::printf("Receipts: %zu, updated %d, completed %d, declined %d, voided %d, failed %d\n", sync.Rows().size(),
                t.updated, t.completed, t.declined, t.voided, t.failed);
  // What this run changed, a line a receipt; or that it changed nothing.
  bool changed = false;
  const std::string when = quiet ? TimeOfDay() + " " : std::string();
  for (const CSyncItem& row : sync.Rows()) {
    if (row.changes.empty()) continue;
    changed = true;
    std::printf("%s%s: %s\n", when.c_str(), Shown(PlainSubject(row.subject)).c_str(), Shown(row.changes).c_str());
    if (row.outcome == CSyncItem::Outcome::Completed || row.outcome == CSyncItem::Outcome::Declined)
      result.finished.push_back(row);
  }
  if (!changed && t.failed == 0 && !quiet) std::printf("Nothing changed.\n");
  std::fflush(stdout);
  if (sync.ConnectionLost())
    result.status =
        Refuse(kVerb, "the service could not be reached; the receipts not reached were not synced (run it again)",
               kExitUnreachable);
  else
    result.status = t.failed == 0 ? kExitOk : kExitFailure;
  return result;
}

// The task folder a sync works on; null, said on standard error, when it is none.
com::ComPtr<IDispatch> TaskFolder(const Mailbox& box, const std::string& name) {
  com::ComPtr<IDispatch> folder = box.Folder(name);
  std::int32_t type = 0;
  if (!folder || FAILED(CDispatcher::GetProp(folder.Get(), "DefaultItemType", type)) || type != 3) {
    Refuse(kVerb, "'" + name + "' is not a task folder (see 'vlr mail --help' for the folders)");
    return nullptr;
  }
  return folder;
}

int Sync(const SyncArgs& parsed) {
  Mailbox box;
  std::string problem;
  if (!box.Open(false, problem)) return Refuse(kVerb, problem);
  com::ComPtr<IDispatch> folder = TaskFolder(box, parsed.folder);
  if (!folder) return kExitUsage;
  if (box.Offline()) return Refuse(kVerb, ResText(ids::kOffline), kExitFailure);

  ProtocolScope scope;
  CCredentials record;
  if (const int status = SilentLogin(kVerb, parsed.login, record, kHelp)) return status;
  if (const int status = ConnectService(kVerb)) return status;
  CLineSync::Failures said;
  return SyncRound(box, folder.Get(), parsed, record, false, said).status;
}

// --- The watch: rounds until Ctrl-C (or a termination signal), with a desktop notification for
// each envelope that completed or was declined.

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

// The first Ctrl-C lets the round under way finish and ends the watch; a second one ends the
// process at once (the handler is reset after it ran).
void CatchStopSignals() {
  struct sigaction action{};
  action.sa_handler = RequestStop;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

// Waits `seconds`, ending early when a stop was asked; false then.
bool WaitUnlessStopped(int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!stopRequested && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return !stopRequested;
}

// The wait after a round: the interval after success; after the service could not be reached,
// twice the last wait each time, up to ten minutes (or the interval, when that is longer).
class BackOff {
 public:
  explicit BackOff(int interval) : interval_(interval), wait_(interval) {}
  int Next(bool reachable) {
    if (reachable) return wait_ = interval_;
    wait_ = std::min(std::max(interval_, kLongest), wait_ * 2);
    return wait_;
  }

 private:
  static constexpr int kLongest = 600;
  int interval_, wait_;
};

std::string Seconds(int s) {
  if (s < 120) return std::to_string(s) + " s";
  return std::to_string(s / 60) + " min" + (s % 60 ? " " + std::to_string(s % 60) + " s" : "");
}

void Notify(CDesktopNotices& notices, bool& noticesWork, const CSyncItem& row) {
  if (!noticesWork) return;
  std::string body = row.changes;
  if (!body.empty()) body[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(body[0])));
  const bool completed = row.outcome == CSyncItem::Outcome::Completed;
  std::string problem;
  if (!notices.Show(PlainSubject(row.subject), body, completed ? "emblem-default" : "dialog-warning", problem)) {
    std::fprintf(stderr, "vlr receipts: no desktop notifications from now on: %s\n", problem.c_str());
    noticesWork = false;
  }
}

int Watch(SyncArgs parsed) {
  Mailbox box;
  std::string problem;
  if (!box.Open(false, problem)) return Refuse(kVerb, problem);
  com::ComPtr<IDispatch> folder = TaskFolder(box, parsed.folder);
  if (!folder) return kExitUsage;
  CompleteLoginChoice(parsed.login);  // a password asked once, not every round

  CDesktopNotices notices;
  bool noticesWork = notices.Open(problem);
  if (!noticesWork) std::fprintf(stderr, "vlr receipts: no desktop notifications: %s\n", problem.c_str());
  CatchStopSignals();
  std::fprintf(stderr, "Watching the receipts of %s every %s; Ctrl-C stops.\n", parsed.folder.c_str(),
               Seconds(parsed.interval).c_str());

  ProtocolScope scope;
  CCredentials record;
  CLineSync::Failures said;
  BackOff backOff(parsed.interval);
  bool loggedIn = false, offlineSaid = false, first = true;
  std::string lastUnreachable;  // what was said of the last failure to reach the service
  do {
    bool reachable = true;
    std::string unreachable;  // why the login could not reach the service
    if (box.Offline()) {
      if (!offlineSaid) std::fprintf(stderr, "vlr receipts: %s; waiting until it works online\n", ResText(ids::kOffline).c_str());
      offlineSaid = true;
    } else {
      offlineSaid = false;
      int status = kExitOk;
      if (!loggedIn) {
        status = SilentLogin(kVerb, parsed.login, record, kHelp, &unreachable);
        if (status == kExitOk) status = ConnectService(kVerb, &unreachable);
        // Credentials the service refused stay refused: trying again every round would only
        // lock the account.
        if (status == kExitRejected || status == kExitUsage) return status;
        loggedIn = status == kExitOk;
      }
      if (loggedIn) {
        RoundResult round = SyncRound(box, folder.Get(), parsed, record, !first, said);
        first = false;
        for (const CSyncItem& row : round.finished) Notify(notices, noticesWork, row);
        status = round.status;
        if (status == kExitUsage) return status;  // a named receipt is gone
      }
      reachable = status != kExitUnreachable;
      if (!reachable) loggedIn = false;  // log in again once the service answers
    }
    const int wait = backOff.Next(reachable);
    if (!reachable) {
      // The reason once; while it stays the same, only when the next try comes.
      if (!unreachable.empty() && unreachable != lastUnreachable)
        std::fprintf(stderr, "vlr receipts: %s\n", Shown(unreachable).c_str());
      if (!unreachable.empty()) lastUnreachable = unreachable;
      std::fprintf(stderr, "vlr receipts: next try in %s\n", Seconds(wait).c_str());
    } else {
      lastUnreachable.clear();
    }
    if (!WaitUnlessStopped(wait)) break;
  } while (!stopRequested);
  std::fprintf(stderr, "Stopped watching.\n");
  return kExitOk;
}

}  // namespace

int RunReceiptsVerb(const Args& args) {
  if (args.size() == 1 && IsHelp(args[0])) {
    std::fputs(kHelp, stdout);
    return kExitOk;
  }
  if (args.size() == 1 && args[0] == "import") return Import();
  if (!args.empty() && args[0] == "sync") {
    for (const std::string& a : args)
      if (IsHelp(a)) {
        std::fputs(kHelp, stdout);
        return kExitOk;
      }
    SyncArgs parsed;
    if (const int status = ParseSync(args, parsed)) return status;
    return parsed.watch ? Watch(parsed) : Sync(parsed);
  }
  return UsageError(kVerb, "say 'import' or 'sync'", kHelp);
}
