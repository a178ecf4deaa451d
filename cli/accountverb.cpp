// vlr account-settings: the account's defaults for reminders and expiry, as the send wizard
// reads them.
#include <cstdio>
#include <string>

#include "cli/args.h"
#include "cli/session.h"
#include "foundation/credentials.h"
#include "operations/opgasl.h"
#include "operations/protocol.h"
#include "transport/webapi.h"

namespace {

const char* const kHelp =
    "usage: vlr account-settings [--json] [--email EMAIL --password PASSWORD]\n"
    "\n"
    "Logs in as 'vlr login' does and prints the account's settings for reminders and expiry,\n"
    "one 'Name: value' per line, under the service's names:\n"
    "  UserOverrideEnabled, ReminderEnabled, ExpireEnabled (True or False),\n"
    "  ReminderDelay, ReminderFrequency, ExpireAfter, ExpireWarnBuffer (days).\n"
    "Settings the service does not give show their defaults. --json prints them as one JSON\n"
    "object under the same names (true or false, and numbers).\n"
    "\n"
    "Exit status: 0 printed; 2 usage or no credentials; 3 the service rejected the\n"
    "credentials; 4 the service refused or could not be reached.\n";

// These are the capitalised words for the text output; the JSON branch uses its own lowercase
// ones.
const char* TrueFalse(std::int32_t flag) { return flag ? "True" : "False"; }

constexpr const char* kVerb = "account-settings";

}  // namespace

int RunAccountSettingsVerb(const Args& args) {
  LoginChoice choice;
  bool json = false;
  // Arguments are read in order. A help flag returns 0 at once, whatever came before it. Anything
  // that is neither --json nor taken by TakeLoginOption ends in a usage error.
  for (size_t i = 0; i < args.size(); ++i) {
    if (IsHelp(args[i])) {
      std::fputs(kHelp, stdout);
      return kExitOk;
    }
    if (args[i] == "--json") {
      json = true;
      continue;
    }
    if (!TakeLoginOption(args, i, choice)) return UsageError(kVerb, "unexpected argument '" + args[i] + "'", kHelp);
  }

  ProtocolScope scope;
  CCredentials record;
  // Each step returns a nonzero exit status, which is handed back unchanged; zero lets the call go
  // on.
  if (const int status = SilentLogin(kVerb, choice, record, kHelp)) return status;
  if (const int status = ConnectService(kVerb)) return status;

  CAcctSets settings;
  // The op fills settings, which must outlive Run; SetSettings gets its address before the call.
  OpGASL op(TheApi()->Endpoint(), record);
  op.SetSettings(&settings);
  // A run that fails and a run whose result code is not S_OK both end in CallFailed's status,
  // before anything is printed here.
  if (!op.Run(nullptr, 0, 0) || op.ResultCode() != S_OK) return CallFailed(kVerb, op, "the request");
  if (json) {
    auto flag = [](std::int32_t f) { return f ? "true" : "false"; };
    // The JSON is built directly with printf: every value is a fixed word or an integer, so
    // nothing needs escaping.
    std::printf("{\"UserOverrideEnabled\":%s,\"ReminderEnabled\":%s,\"ExpireEnabled\":%s,\"ReminderDelay\":%d,"
                "\"ReminderFrequency\":%d,\"ExpireAfter\":%d,\"ExpireWarnBuffer\":%d}\n",
                flag(settings.UserOverrides), flag(settings.Reminders), flag(settings.Expirations), settings.RemindDelay,
                settings.RemindFreq, settings.ExpiresAfter, settings.ExpireWarnBuffer);
    return kExitOk;
  }
  // The text output has the same seven settings in the same order as the JSON, one "Name: value"
  // per line.
  std::printf("UserOverrideEnabled: %s\nReminderEnabled: %s\nExpireEnabled: %s\n", TrueFalse(settings.UserOverrides),
              TrueFalse(settings.Reminders), TrueFalse(settings.Expirations));
  std::printf("ReminderDelay: %d\nReminderFrequency: %d\nExpireAfter: %d\nExpireWarnBuffer: %d\n",
              settings.RemindDelay, settings.RemindFreq, settings.ExpiresAfter, settings.ExpireWarnBuffer);
  return kExitOk;
}
