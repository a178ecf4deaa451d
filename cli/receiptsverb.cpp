// vlr receipts import: the receipt documents the broadcast agent left become task receipts in
// the mailbox, as the add-in does when a task folder is opened, without a window.
// vlr receipts sync: the sync command on a task folder without a window: each receipt's
// envelope status written into it, the signed copy attached once the envelope completed.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "addin/receipts/atreceipt.h"
#include "cli/args.h"
#include "cli/mailbox.h"
#include "cli/output.h"
#include "cli/receiptsync.h"
#include "cli/receiptwatch.h"
#include "cli/session.h"
#include "cli/verbs.h"
#include "foundation/credentials.h"
#include "foundation/dispatcher.h"
#include "foundation/stringtable.h"

namespace {

constexpr const char* kVerb = "receipts";

// Printed for help and handed to UsageError and the login helpers, which show it with a usage
// mistake.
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

// 'vlr receipts import': results are printed only after every document was tried, and any problem
// makes the exit status kExitFailure even when other documents became receipts, e.g. three made
// and one bad prints three Receipt lines, one problem line and fails.
int Import() {
  Mailbox box;
  std::string problem;
  if (!box.Open(false, problem)) return Refuse(kVerb, problem);
  CReceiptMgr manager(box.Application());
  manager.LoadAll();
  // The loop has no body: ImportNext does the work and is called until it returns false.
  while (manager.ImportNext()) {
  }
  for (const std::string& made : manager.Made()) std::printf("Receipt: %s\n", made.c_str());
  for (const std::string& p : manager.Problems()) std::fprintf(stderr, "vlr receipts: %s\n", p.c_str());
  return manager.Problems().empty() ? kExitOk : kExitFailure;
}

// The defaults are the ones kHelp gives: folder Tasks, 60 seconds. No --item already means the
// whole folder, so all only matters in the check against --item.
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
  // Starts at 1 because args[0] is "sync".
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--all") {
      out.all = true;
    } else if (a == "--item" && i + 1 < args.size()) {
      out.items.push_back(args[++i]);
    } else if (a == "--watch") {
      out.watch = true;
    } else if (a == "--interval" && i + 1 < args.size()) {
      // ParseDays reads the number; "0", "90000" or a word are refused with the help.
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
  // Checked after the loop, so the order of --interval and --watch does not matter.
  if (intervalGiven && !out.watch) return UsageError(kVerb, "--interval goes with --watch", kHelp);
  return kExitOk;
}

// The task folder a sync works on; null, said on standard error, when it is none.
com::ComPtr<IDispatch> TaskFolder(const Mailbox& box, const std::string& name) {
  com::ComPtr<IDispatch> folder = box.Folder(name);
  std::int32_t type = 0;
  // A missing folder, an unreadable DefaultItemType and any type but 3 all get the same refusal.
  if (!folder || FAILED(CDispatcher::GetProp(folder.Get(), "DefaultItemType", type)) || type != 3) {
    Refuse(kVerb, "'" + name + "' is not a task folder (see 'vlr mail --help' for the folders)");
    // The refusal is already printed; both callers turn the null into kExitUsage.
    return nullptr;
  }
  return folder;
}

int Sync(const SyncArgs& parsed) {
  Mailbox box;
  std::string problem;
  // The steps run in order: the mailbox, the folder, then the offline test, which comes before the
  // login, so that nothing is sent while the mailbox works offline.
  if (!box.Open(false, problem)) return Refuse(kVerb, problem);
  com::ComPtr<IDispatch> folder = TaskFolder(box, parsed.folder);
  if (!folder) return kExitUsage;
  if (box.Offline()) return Refuse(kVerb, ResText(ids::kOffline), kExitFailure);

  ProtocolScope scope;
  CCredentials record;
  // A nonzero status from the login or from ConnectService ends the run with that status.
  if (const int status = SilentLogin(kVerb, parsed.login, record, kHelp)) return status;
  if (const int status = ConnectService(kVerb)) return status;
  SaidFailures said;
  // A single run starts with no failures said, so each failure is printed.
  const SyncRun run = SyncReceipts(box, folder.Get(), parsed.items, record, false, said);
  // Refuse only prints here; the status returned is the run's own.
  if (!run.unreachable.empty()) Refuse(kVerb, run.unreachable + " (run it again)", run.status);
  return run.status;
}

int Watch(const SyncArgs& parsed) {
  Mailbox box;
  std::string problem;
  if (!box.Open(false, problem)) return Refuse(kVerb, problem);
  com::ComPtr<IDispatch> folder = TaskFolder(box, parsed.folder);
  // No offline test or login here: WatchReceipts does both at every round.
  if (!folder) return kExitUsage;
  WatchChoice choice;
  choice.items = parsed.items;
  choice.login = parsed.login;
  choice.interval = parsed.interval;
  choice.folderName = parsed.folder;
  choice.help = kHelp;
  return WatchReceipts(box, folder.Get(), std::move(choice));
}

}  // namespace

int RunReceiptsVerb(const Args& args) {
  // A lone help argument prints kHelp and succeeds.
  if (args.size() == 1 && IsHelp(args[0])) {
    std::fputs(kHelp, stdout);
    return kExitOk;
  }
  // import takes nothing more: "import x" falls through to the usage error.
  if (args.size() == 1 && args[0] == "import") return Import();
  if (!args.empty() && args[0] == "sync") {
    // Help anywhere after "sync" wins over parsing the other arguments.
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
