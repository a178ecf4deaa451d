// vlr login: the silent login of the add-in, from the command line. The same login serves
// every verb that talks to the service (cli/session.h).
#include <cstdio>
#include <string>

#include "cli/args.h"
#include "cli/output.h"
#include "cli/session.h"
#include "foundation/config.h"
#include "foundation/credentials.h"

namespace {

// Printed for --help and handed to UsageError and SilentLogin, which show it with their messages.
const char* const kHelp =
    "usage: vlr login [--email EMAIL [--password PASSWORD]] [--remember] [--json]\n"
    "\n"
    "Logs in to the Attestra service at the configured Host (see 'vlr config') and prints the\n"
    "account's AccountID, AccountName and UserID, one per line. The credentials come from the\n"
    "options, else from VLR_EMAIL and VLR_PASSWORD, else from the ones stored before. With\n"
    "--email alone the password is asked on the terminal (what you type is not shown); every\n"
    "verb that logs in does the same.\n"
    "--remember stores them (scrambled) after a successful login. --json prints the three as\n"
    "one JSON object (account_id, account_name, user_id).\n"
    "\n"
    "Exit status: 0 logged in; 2 usage or no credentials; 3 the service rejected the\n"
    "credentials; 4 the service could not be reached or answered wrongly.\n";

}  // namespace

int RunLoginVerb(const Args& args) {
  LoginChoice choice;
  bool remember = false, json = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // --help anywhere in the arguments prints the text and succeeds before any login, even when
    // other options come first.
    if (IsHelp(a)) {
      std::fputs(kHelp, stdout);
      return kExitOk;
    } else if (a == "--remember") {
      remember = true;
    } else if (a == "--json") {
      json = true;
    } else if (!TakeLoginOption(args, i, choice)) {
      return UsageError("login", "unexpected argument '" + a + "'", kHelp);
    }
  }

  CCredentials record;
  {
    // The inner block ends this scope as soon as SilentLogin returns, before anything is printed
    // or stored.
    ProtocolScope scope;
    // A nonzero status from SilentLogin is returned as the verb's exit status.
    if (const int status = SilentLogin("login", choice, record, kHelp)) return status;
  }
  if (json)
    std::printf("{\"account_id\":%s,\"account_name\":%s,\"user_id\":%s}\n", JsonString(record.accountId).c_str(),
                JsonString(record.accountName).c_str(), JsonString(record.userId).c_str());
  else
    std::printf("AccountID: %s\nAccountName: %s\nUserID: %s\n", Shown(record.accountId).c_str(),
                Shown(record.accountName).c_str(), Shown(record.userId).c_str());
  // Storing comes after printing and only with --remember. A failure to store exits with
  // kExitFailure although the account was already shown.
  if (remember && CConfig().SetCredentials(record) != S_OK)
    return Refuse("login", "the credentials could not be stored", kExitFailure);
  return kExitOk;
}
