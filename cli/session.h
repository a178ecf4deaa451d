#pragma once
// The session every verb that talks to the service opens: the silent login of 'vlr login',
// the connection to the API endpoint, and the failure texts of calls.
#include <string>

#include "cli/verbs.h"

class CCredentials;
class CWebSvrOp;

struct LoginChoice {
  std::string email, password;
  bool haveEmail = false, havePassword = false;
};
// Takes "--email VALUE" or "--password VALUE" at args[i] (moving i past the value); false when
// args[i] is neither.
bool TakeLoginOption(const Args& args, size_t& i, LoginChoice& choice);

// An address given without a password: on a terminal the password is asked (never echoed)
// and put into `choice`; otherwise `choice` stays as it is.
void CompleteLoginChoice(LoginChoice& choice);

// Logs in with the chosen credentials, else VLR_EMAIL and VLR_PASSWORD, else the stored ones.
// On success `record` holds the account and the protocol object stays for the verb's calls;
// otherwise the reason is on standard error ("vlr VERB: ...", then `help` after a usage
// mistake) and the exit status is returned.
// With `unreachable` given, a service that cannot be reached is put there instead of said (a
// watch says a failure that repeats only once).
int SilentLogin(const char* verb, const LoginChoice& choice, CCredentials& record, const char* help,
                std::string* unreachable = nullptr);
// After SilentLogin: connects to the configured API 3.0 service for the verb's calls.
// kExitUnreachable (said on standard error, or put into `unreachable`) when that fails.
int ConnectService(const char* verb, std::string* unreachable = nullptr);

// The service's host as the "Host" setting names it ("api.example:443"), for what vlr says.
std::string ServiceHost();

// The protocol object goes before the process ends, after the operations that used it: the
// process-wide connection must not outlive the library state it was made with.
struct ProtocolScope {
  ~ProtocolScope();
};

// The text for a failed call: the fault string, the detail in parentheses, or, without either,
// "`what` failed with 0x...".
std::string FailureText(const std::string& fault, const std::string& detail, long code, const char* what);
// Says on standard error why the operation failed ("vlr VERB: ...") and returns
// kExitUnreachable.
int CallFailed(const char* verb, const CWebSvrOp& op, const char* what);
