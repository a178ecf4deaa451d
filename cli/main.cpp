// vlr: the command line over Vellora's settings and service operations.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "cli/args.h"
#include "cli/verbs.h"
#include "foundation/config.h"
#include "foundation/diaglog.h"
#include "foundation/tempfile.h"

namespace {

struct Verb {
  const char* name;
  int (*run)(const Args&);
  const char* summary;
};

const Verb kVerbs[] = {
    {"config", RunConfigVerb, "read and change settings (list, get, set)"},
    {"reg", RunRegVerb, "query and change the registry hives (query, add, delete, export)"},
    {"regsvr", RunRegsvrVerb, "register (or with -u unregister) an in-process server library"},
    {"login", RunLoginVerb, "log in to the service and show the account (AccountID, AccountName, UserID)"},
    {"blueprint", RunBlueprintVerb, "list, show and check blueprints (list, show, check)"},
    {"send", RunSendVerb, "send files for signature in one envelope and show its EnvelopeID"},
    {"account-settings", RunAccountSettingsVerb, "show the account's settings for reminders and expiry"},
    {"templates", RunTemplatesVerb, "the account's service templates (list, show)"},
    {"status", RunStatusVerb, "show an envelope's status and each recipient's"},
    {"pdf", RunPdfVerb, "download the signed PDF of a completed envelope"},
    {"mail", RunMailVerb, "the mailbox: write a mail, list a folder, show an item, save an attachment"},
    {"receipts", RunReceiptsVerb, "import the broadcast agent's receipt documents; bring task receipts up to date"},
    {"envelopes", RunEnvelopesVerb, "every envelope sent from the mailbox at a glance: status, who it waits for"},
    {"contacts", RunContactsVerb, "the mailbox's contacts and contact groups (add, group, group-add, list)"},
    {"directory", RunDirectoryVerb, "the organisation's directory (enable, add-user, add-list, add-member, list)"},
};

void PrintUsage(FILE* to) {
  std::fprintf(to, "usage: vlr VERB [ARGS...]\n\nverbs:\n");
  for (const Verb& v : kVerbs) std::fprintf(to, "  %-17s %s\n", v.name, v.summary);
  std::fprintf(to, "\n'vlr VERB --help' (or 'vlr help VERB') describes a verb. Anywhere on the line, -v turns the\n"
                  "diagnostic log on for the run; --opt=value is --opt value. 'vlr --version' says the version.\n");
}

// What a run printed must have reached standard output: a full disk or a closed descriptor
// there means the caller got nothing, which is no success.
int Flushed(const char* verb, int status) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  const char* reason = errno ? std::strerror(errno) : "write error";
  std::fprintf(stderr, "vlr%s%s: cannot write to standard output: %s\n", *verb ? " " : "", verb, reason);
  return status == kExitOk ? kExitFailure : status;
}

// The verb nearest to a mistyped one, when it is near enough to be meant.
const Verb* Nearest(const std::string& typed) {
  const Verb* best = nullptr;
  std::size_t distance = 3;
  for (const Verb& v : kVerbs)
    if (const std::size_t d = EditDistance(typed, v.name); d < distance) {
      distance = d;
      best = &v;
    }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  if (!std::strcmp(argv[1], "--version")) {
    std::printf("vlr %s\n", VLR_VERSION);
    return Flushed("", kExitOk);
  }
  if (!std::strcmp(argv[1], "help") && argc > 2) {
    // "vlr help VERB" is "vlr VERB --help".
    static std::string help = "--help";
    argv[1] = argv[2];
    argv[2] = help.data();
  } else if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
    PrintUsage(stdout);
    return Flushed("", kExitOk);
  }
  // Interrupted, the program takes its temporary files (requests hold the password) with it.
  InstallTempFileCleanup();
  SetConfigWarningSink([](const std::string& text) { std::fprintf(stderr, "vlr: warning: %s\n", text.c_str()); });
  Args args = SplitOptionValues(Args(argv + 2, argv + argc));
  // --help anywhere on the line wins: the verb's help (a sub-command's own, where it has one).
  if (std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "--help" || a == "-h"; })) {
    const std::string verb = argv[1];
    const bool ownHelp = !args.empty() && !args[0].empty() && args[0][0] != '-' &&
                         (verb == "reg" || (verb == "contacts" && args[0] == "sync"));
    args = ownHelp ? Args{args[0], "--help"} : Args{"--help"};
  }
  // -v: the diagnostic log on for this run (echoed on standard error, kept as a file).
  if (const auto v = std::find(args.begin(), args.end(), "-v"); v != args.end()) {
    args.erase(v);
    CDiagLog::TurnOnForThisRun();
  }
  // The log starts with the program, as a deliverable's does when it is loaded.
  DiagLog().CommentText("vlr %s", argv[1]);
  for (const Verb& v : kVerbs) {
    if (std::strcmp(argv[1], v.name) != 0) continue;
    try {
      const int status = Flushed(v.name, v.run(args));
      if (DiagLog().IsEnabled() && !DiagLog().FilePath().empty())
        std::fprintf(stderr, "vlr: the log of this run: %s\n", DiagLog().FilePath().c_str());
      return status;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "vlr %s: %s\n", v.name, e.what());
      return kExitFailure;
    }
  }
  if (const Verb* near = Nearest(argv[1]))
    std::fprintf(stderr, "vlr: unknown verb '%s'; did you mean '%s'?\n", argv[1], near->name);
  else
    std::fprintf(stderr, "vlr: unknown verb '%s'\n", argv[1]);
  std::fprintf(stderr, "Run 'vlr --help' for the verbs.\n");
  return kExitUsage;
}
