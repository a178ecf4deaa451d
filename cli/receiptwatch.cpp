#include "cli/receiptwatch.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "cli/args.h"
#include "cli/desktopnotices.h"
#include "cli/mailbox.h"
#include "cli/output.h"
#include "cli/receiptsync.h"
#include "cli/verbs.h"
#include "foundation/credentials.h"
#include "foundation/stringtable.h"

namespace {

constexpr const char* kVerb = "receipts";

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

// The first Ctrl-C lets the run under way finish and ends the watch; a second one ends the
// process at once (the handler is reset after it ran).
void CatchStopSignals() {
  struct sigaction action {};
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

// The wait after a run: the interval after one that reached the service; otherwise twice the
// last wait each time, up to ten minutes (or the interval, when that is longer).
class BackOff {
 public:
  explicit BackOff(int interval) : interval_(interval), wait_(interval) {}
  int Next(bool reachable) {
    if (reachable) return wait_ = interval_;
    return wait_ = std::min(std::max(interval_, kLongest), wait_ * 2);
  }

 private:
  static constexpr int kLongest = 600;
  int interval_, wait_;
};

std::string Seconds(int s) {
  if (s < 120) return std::to_string(s) + " s";
  return std::to_string(s / 60) + " min" + (s % 60 ? " " + std::to_string(s % 60) + " s" : "");
}

class CReceiptWatch {
 public:
  CReceiptWatch(Mailbox& box, IDispatch* folder, WatchChoice choice)
      : box_(box), folder_(folder), choice_(std::move(choice)), backOff_(choice_.interval) {}

  int Run() {
    OpenNotices();
    CatchStopSignals();
    std::fprintf(stderr, "Watching the receipts of %s every %s; Ctrl-C stops.\n", choice_.folderName.c_str(),
                 Seconds(choice_.interval).c_str());
    ProtocolScope scope;
    do {
      std::string unreachable;
      const int status = Round(unreachable);
      if (status == kExitRejected || status == kExitUsage) return status;
      const bool reachable = status != kExitUnreachable;
      const int wait = backOff_.Next(reachable);
      if (!reachable) SayUnreachable(unreachable, wait);
      else lastUnreachable_.clear();
      if (!WaitUnlessStopped(wait)) break;
    } while (!stopRequested);
    std::fprintf(stderr, "Stopped watching.\n");
    return kExitOk;
  }

 private:
  void OpenNotices() {
    std::string problem;
    noticesWork_ = notices_.Open(problem);
    if (!noticesWork_) std::fprintf(stderr, "vlr receipts: no desktop notifications: %s\n", problem.c_str());
  }

  // One run: the login when there is none (or the last run lost the service), then the sync.
  // Nothing is sent while the mailbox works offline. The status of the run.
  int Round(std::string& unreachable) {
    if (box_.Offline()) {
      if (!offlineSaid_)
        std::fprintf(stderr, "vlr receipts: %s; waiting until it works online\n", ResText(ids::kOffline).c_str());
      offlineSaid_ = true;
      return kExitOk;
    }
    offlineSaid_ = false;
    if (!loggedIn_) {
      int status = SilentLogin(kVerb, choice_.login, record_, choice_.help, &unreachable);
      if (status == kExitOk) status = ConnectService(kVerb, &unreachable);
      // Credentials the service refused stay refused: trying them every run would only lock
      // the account. (SilentLogin said why.)
      if (status != kExitOk) return status;
      loggedIn_ = true;
    }
    SyncRun run = SyncReceipts(box_, folder_, choice_.items, record_, !first_, said_);
    first_ = false;
    for (const CSyncItem& row : run.finished) Notify(row);
    if (run.status == kExitUnreachable) {
      loggedIn_ = false;  // logged in again once the service answers
      unreachable = run.unreachable;
    }
    return run.status;
  }

  // The reason once; while it stays the same, only when the next try comes.
  void SayUnreachable(const std::string& why, int wait) {
    if (!why.empty() && why != lastUnreachable_) std::fprintf(stderr, "vlr receipts: %s\n", Shown(why).c_str());
    if (!why.empty()) lastUnreachable_ = why;
    std::fprintf(stderr, "vlr receipts: next try in %s\n", Seconds(wait).c_str());
  }

  void Notify(const CSyncItem& row) {
    if (!noticesWork_) return;
    std::string body = row.changes;  // "declined by Carla Diaz: The rent is wrong."
    if (!body.empty()) body[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(body[0])));
    const bool completed = row.outcome == CSyncItem::Outcome::Completed;
    std::string problem;
    if (notices_.Show(PlainSubject(row.subject), body, completed ? "emblem-default" : "dialog-warning", problem)) return;
    std::fprintf(stderr, "vlr receipts: no desktop notifications from now on: %s\n", problem.c_str());
    noticesWork_ = false;
  }

  Mailbox& box_;
  IDispatch* folder_;
  WatchChoice choice_;
  BackOff backOff_;
  CDesktopNotices notices_;
  bool noticesWork_ = false;
  CCredentials record_;
  SaidFailures said_;
  bool loggedIn_ = false, offlineSaid_ = false, first_ = true;
  std::string lastUnreachable_;
};

}  // namespace

int WatchReceipts(Mailbox& box, IDispatch* folder, WatchChoice choice) {
  CompleteLoginChoice(choice.login);  // a password asked once, not every run
  return CReceiptWatch(box, folder, std::move(choice)).Run();
}
