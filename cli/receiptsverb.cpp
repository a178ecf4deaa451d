// vlr receipts import: the receipt documents the broadcast agent left become task receipts in
// the mailbox, as the add-in does when a task folder is opened, without a window.
#include <cstdio>

#include "addin/receipts/atreceipt.h"
#include "cli/args.h"
#include "cli/mailbox.h"
#include "cli/verbs.h"

namespace {

constexpr const char* kVerb = "receipts";

const char* const kHelp =
    "usage: vlr receipts import\n"
    "\n"
    "Turns every receipt document in the Receipts folder into a task receipt with the sent mail\n"
    "rebuilt and embedded, and prints 'Receipt: ENTRYID' for each. A document is deleted once\n"
    "its task is saved; one that cannot be read is kept as '*.bad' and named on standard error.\n"
    "\n"
    "Exit status: 0 every document imported (or none there); 1 some could not be; 2 usage, or\n"
    "no mailbox.\n";

}  // namespace

int RunReceiptsVerb(const Args& args) {
  if (args.size() == 1 && IsHelp(args[0])) {
    std::fputs(kHelp, stdout);
    return kExitOk;
  }
  if (args.size() != 1 || args[0] != "import") return UsageError(kVerb, "say 'import'", kHelp);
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
