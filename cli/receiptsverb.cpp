// vlr receipts import: the receipt documents the broadcast agent left become task receipts in
// the mailbox, as the add-in does when a task folder is opened, without a window.
// vlr receipts sync: the sync command on a task folder without a window: each receipt's
// envelope status written into it, the signed copy attached once the envelope completed.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "addin/receipts/atreceipt.h"
#include "addin/sync/syncengine.h"
#include "cli/args.h"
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
    "       vlr receipts sync [FOLDER] [--all | --item ENTRYID...] [--email EMAIL --password PASSWORD]\n"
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
    "\n"
    "Exit status: 0 done (every receipt updated, or none there); 1 some could not be (named on\n"
    "standard error), or the mailbox is offline; 2 usage, or no mailbox; 3 the service rejected\n"
    "the credentials; 4 the service could not be reached.\n";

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

// The engine on a terminal: a line for each receipt as it is settled.
class CLineSync : public CSyncEngine {
 public:
  using CSyncEngine::CSyncEngine;

 protected:
  void RowChanged(const CSyncItem& row) override {
    if (row.action != CSyncItem::kDone && row.action != CSyncItem::kFailed) return;
    ++settled_;
    if (row.action == CSyncItem::kFailed)
      std::fprintf(stderr, "vlr receipts: \"%s\" (%s) was not brought up to date: %s\n", Shown(row.subject).c_str(),
                   Shown(row.attestraId).c_str(), Shown(row.problem).c_str());
    else if (terminal_)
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
  std::size_t settled_ = 0;
};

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
  LoginChoice login;
};

int ParseSync(const Args& args, SyncArgs& out) {
  bool folderGiven = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--all") {
      out.all = true;
    } else if (a == "--item" && i + 1 < args.size()) {
      out.items.push_back(args[++i]);
    } else if (TakeLoginOption(args, i, out.login)) {
    } else if (!a.empty() && a[0] != '-' && !folderGiven) {
      out.folder = a;
      folderGiven = true;
    } else {
      return UsageError(kVerb, "unexpected argument '" + a + "'", kHelp);
    }
  }
  if (out.all && !out.items.empty()) return UsageError(kVerb, "--all or --item, not both", kHelp);
  return kExitOk;
}

int Sync(const Args& args) {
  SyncArgs parsed;
  if (const int status = ParseSync(args, parsed)) return status;
  Mailbox box;
  std::string problem;
  if (!box.Open(false, problem)) return Refuse(kVerb, problem);
  com::ComPtr<IDispatch> folder = box.Folder(parsed.folder);
  std::int32_t type = 0;
  if (!folder || FAILED(CDispatcher::GetProp(folder.Get(), "DefaultItemType", type)) || type != 3)
    return Refuse(kVerb, "'" + parsed.folder + "' is not a task folder (see 'vlr mail --help' for the folders)");
  if (box.Offline()) return Refuse(kVerb, ResText(ids::kOffline), kExitFailure);

  ProtocolScope scope;
  CCredentials record;
  if (const int status = SilentLogin(kVerb, parsed.login, record, kHelp)) return status;
  if (const int status = ConnectService(kVerb)) return status;
  CLineSync sync(box.Application(), record, TheApi()->Endpoint());
  if (parsed.items.empty()) {
    // Only receipts, found by the store's index: a folder of many other tasks costs nothing.
    std::int32_t count = 0;
    com::ComPtr<IDispatch> items = Mailbox::Receipts(folder.Get(), count);
    if (!items) return Refuse(kVerb, "the folder's items cannot be read", kExitFailure);
    sync.LoadItems(items.Get(), count, true);
  } else {
    for (const std::string& id : parsed.items) {
      com::ComPtr<IDispatch> item = box.Item(id);
      if (!item || !sync.LoadItem(item.Get(), true))
        return Refuse(kVerb, "'" + id + "' is no receipt of the mailbox (no item, or no Attestra ID)");
    }
  }
  sync.AssignDefaultActions();
  for (sync.Start(); !sync.Finished(); sync.NextItem()) {
    CWebSvrOp* op = sync.CurrentOp();
    if (op && (!op->Run(nullptr, 0, 0) || op->ResultCode() != S_OK))
      sync.RequestFailed(FailureText(op->FaultString(), op->FailureDetail(), op->ResultCode(), "the request"));
  }
  const CSyncEngine::Tally t = sync.Counts();
  std::printf("Receipts: %zu, updated %d, completed %d, declined %d, voided %d, failed %d\n", sync.Rows().size(),
              t.updated, t.completed, t.declined, t.voided, t.failed);
  // What this run changed, a line a receipt; or that it changed nothing.
  bool changed = false;
  for (const CSyncItem& row : sync.Rows()) {
    if (row.changes.empty()) continue;
    changed = true;
    std::printf("%s: %s\n", Shown(PlainSubject(row.subject)).c_str(), Shown(row.changes).c_str());
  }
  if (!changed && t.failed == 0) std::printf("Nothing changed.\n");
  if (sync.ConnectionLost())
    return Refuse(kVerb, "the service could not be reached; the receipts not reached were not synced (run it again)",
                  kExitUnreachable);
  return t.failed == 0 ? kExitOk : kExitFailure;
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
    return Sync(args);
  }
  return UsageError(kVerb, "say 'import' or 'sync'", kHelp);
}
