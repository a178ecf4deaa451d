// vlr contacts sync: the contacts of the mailbox and the account's address book kept in step, as
// the add-in's sync command does on a contact folder, without a window.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "addin/sync/contactsync.h"
#include "cli/args.h"
#include "cli/mailbox.h"
#include "cli/output.h"
#include "cli/session.h"
#include "cli/verbs.h"
#include "foundation/config.h"
#include "foundation/stringtable.h"
#include "operations/protocol.h"
#include "transport/webapi.h"
#include "transport/webop.h"

namespace {

constexpr const char* kVerb = "contacts";

const char* const kHelp =
    "usage: vlr contacts sync [--email EMAIL --password PASSWORD]\n"
    "\n"
    "Logs in as 'vlr login' does and keeps the mailbox's contacts and the account's address book\n"
    "in step, as the add-in's sync command does on the Contacts folder. A contact and an entry\n"
    "are the same person by the entry's id kept on the contact, or else (for a contact not yet\n"
    "linked) by e-mail address (letter case aside) and name: they are then linked. The setting\n"
    "SyncDirection says which ways data flows: 0 from the service into the contacts (new\n"
    "entries become contacts, changed ones change them), 1 to the service (new and changed\n"
    "contacts are written there; ShareContacts shares what is made), 2 both (the default). A\n"
    "person changed on both sides since the last sync is a conflict: both stay as they are and\n"
    "the person is named, to be set right on one side. On a terminal a line per person; then a\n"
    "summary. Nothing is sent while the mailbox works offline.\n"
    "\n"
    "Exit status: 0 done; 1 a person could not be brought in step (named on standard error), or\n"
    "the mailbox is offline; 2 usage, or no mailbox; 3 the service rejected the credentials; 4 the\n"
    "service could not be reached.\n";

// Reports each row as the sync changes it. Failed rows and conflicts always go to standard error,
// and completed rows only when standard error is a terminal; other rows print nothing.
class CLineContactSync : public CContactSync {
 public:
  using CContactSync::CContactSync;

 protected:
  void RowChanged(const CSyncItem& row) override {
    // A failed row shows its own problem text, or its action text when the problem is empty.
    if (row.action == CSyncItem::kFailed)
      std::fprintf(stderr, "vlr contacts: %s <%s> was not brought in step: %s\n", Shown(row.name).c_str(),
                   Shown(row.email).c_str(), Shown(row.problem.empty() ? row.actionText : row.problem).c_str());
    else if (row.conflict)
      std::fprintf(stderr, "vlr contacts: %s <%s> changed in the contacts and on the service since the last sync; "
                           "both stay as they are until one is set right\n",
                   Shown(row.name).c_str(), Shown(row.email).c_str());
    else if (terminal_ && row.action == CSyncItem::kDone)
      std::fprintf(stderr, "%s <%s>: %s\n", Shown(row.name).c_str(), Shown(row.email).c_str(), row.actionText.c_str());
  }

 private:
  // Read once when the object is made, so every row is checked against the same answer.
  bool terminal_ = ::isatty(STDERR_FILENO);
};

}  // namespace

int RunContactsSync(const Args& args) {
  LoginChoice login;
  // The first argument is passed over. From the second on, each must be help or a login option
  // that TakeLoginOption accepts.
  for (size_t i = 1; i < args.size(); ++i) {
    if (IsHelp(args[i])) {
      std::fputs(kHelp, stdout);
      return kExitOk;
    }
    if (!TakeLoginOption(args, i, login)) return UsageError(kVerb, "unexpected argument '" + args[i] + "'", kHelp);
  }
  Mailbox box;
  std::string problem;
  // The mailbox, its Contacts folder and its online state are all checked before login, so an
  // offline or incomplete mailbox fails without contacting the service.
  if (!box.Open(false, problem)) return Refuse(kVerb, problem);
  com::ComPtr<IDispatch> folder = box.Folder("Contacts");
  if (!folder) return Refuse(kVerb, "the mailbox has no Contacts folder");
  if (box.Offline()) return Refuse(kVerb, ResText(ids::kOffline), kExitFailure);

  ProtocolScope scope;
  CCredentials record;
  // Each helper returns 0 on success or the exit status to end with, and a nonzero value is passed
  // straight out.
  if (const int status = SilentLogin(kVerb, login, record, kHelp)) return status;
  if (const int status = ConnectService(kVerb)) return status;
  CLineContactSync sync(box.Application(), record, TheApi()->Endpoint());
  if (FAILED(sync.LoadContacts(folder.Get(), nullptr))) return Refuse(kVerb, "the contacts cannot be read", kExitFailure);
  bool unreachable = false;
  // The sync runs one item at a time. Start begins it; for each item, the operation CurrentOp
  // hands out (null when the item needs no request) is run here, and a failure goes back through
  // RequestFailed before NextItem moves on.
  for (sync.Start(); !sync.Finished(); sync.NextItem()) {
    CWebSvrOp* op = sync.CurrentOp();
    if (op && (!op->Run(nullptr, 0, 0) || op->ResultCode() != S_OK)) {
      // Once any request fails with a connection exception or a timeout this stays true, and it
      // later picks exit 4 over 1.
      unreachable = unreachable || op->ResultCode() == kInternetException || op->ResultCode() == kTimedOut;
      sync.RequestFailed(FailureText(op->FaultString(), op->FailureDetail(), op->ResultCode(), "the request"));
    }
  }
  // A non-empty Problem counts as the address book itself not being read, so the run ends before
  // any summary.
  if (!sync.Problem().empty())
    return Refuse(kVerb, "the address book could not be read: " + sync.Problem(),
                  unreachable ? kExitUnreachable : kExitFailure);
  const CContactSync::Tally t = sync.Counts();
  std::printf("Contacts: %zu, linked %d, created %d, updated %d, pushed %d, conflicts %d, failed %d\n",
              sync.Rows().size(), t.linked, t.created, t.pulled, t.pushed, t.conflicts, t.failed);
  // Conflicts are not in this sum, so a run with only conflicts still prints "Nothing changed.";
  // the exit status depends only on failed rows.
  if (t.linked + t.created + t.pulled + t.pushed == 0 && t.failed == 0) std::printf("Nothing changed.\n");
  return t.failed == 0 ? kExitOk : kExitFailure;
}
