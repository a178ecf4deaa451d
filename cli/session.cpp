#include "cli/session.h"

#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "cli/args.h"
#include "cli/output.h"
#include "foundation/config.h"
#include "foundation/credentials.h"
#include "foundation/stringtable.h"
#include "operations/directive.h"
#include "operations/protocol.h"
#include "transport/webop.h"

bool TakeLoginOption(const Args& args, size_t& i, LoginChoice& choice) {
  const std::string& a = args[i];
  if ((a != "--email" && a != "--password") || i + 1 >= args.size()) return false;
  (a == "--email" ? choice.email : choice.password) = args[++i];
  (a == "--email" ? choice.haveEmail : choice.havePassword) = true;
  return true;
}

std::string FailureText(const std::string& fault, const std::string& detail, long code, const char* what) {
  // Both may come from the service: a terminal is not theirs to drive.
  std::string text = Shown(fault);
  if (!detail.empty()) text += text.empty() ? Shown(detail) : " (" + Shown(detail) + ")";
  if (text.empty()) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    text = std::string(what) + " failed with " + hex;
  }
  return text;
}

int CallFailed(const char* verb, const CWebSvrOp& op, const char* what) {
  return Refuse(verb, FailureText(op.FaultString(), op.FailureDetail(), op.ResultCode(), what), kExitUnreachable);
}

ProtocolScope::~ProtocolScope() { SetTheProtocol(nullptr); }

namespace {

// The password typed at the terminal, not shown; nullopt without a terminal (or at its end).
std::optional<std::string> AskPassword(const std::string& email) {
  if (!::isatty(STDIN_FILENO)) return std::nullopt;
  // Echo goes off before the prompt shows: what is typed after it is never flushed away.
  termios before{};
  const bool quiet = ::tcgetattr(STDIN_FILENO, &before) == 0;
  if (quiet) {
    termios hidden = before;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &hidden);
  }
  std::fprintf(stderr, "Password for %s: ", email.c_str());
  std::fflush(stderr);
  std::string line;
  int c;
  while ((c = std::fgetc(stdin)) != EOF && c != '\n') line += static_cast<char>(c);
  if (quiet) ::tcsetattr(STDIN_FILENO, TCSANOW, &before);
  std::fputc('\n', stderr);
  if (c == EOF && line.empty()) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Says, on a terminal, that a login which takes more than a second is waiting for the service.
class WaitingNote {
 public:
  WaitingNote() {
    if (!::isatty(STDERR_FILENO)) return;
    const std::string host = ServiceHost();  // read here: the settings are this thread's
    thread_ = std::thread([this, host] {
      std::unique_lock<std::mutex> hold(lock_);
      if (changed_.wait_for(hold, std::chrono::seconds(1), [this] { return done_; })) return;
      std::fprintf(stderr, "Logging in at %s: waiting for the service...\n", host.c_str());
    });
  }
  ~WaitingNote() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      done_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace

std::string ServiceHost() {
  std::string host;
  CConfig().GetHost(host);
  return host;
}

void CompleteLoginChoice(LoginChoice& choice) {
  if (choice.haveEmail && !choice.havePassword && !choice.email.empty())
    if (std::optional<std::string> typed = AskPassword(choice.email)) {
      choice.password = *typed;
      choice.havePassword = true;
    }
}

namespace {

int Unreachable(const char* verb, const std::string& text, std::string* unreachable) {
  if (!unreachable) return Refuse(verb, text, kExitUnreachable);
  *unreachable = text;
  return kExitUnreachable;
}

}  // namespace

int SilentLogin(const char* verb, const LoginChoice& given, CCredentials& record, const char* help,
                std::string* unreachable) {
  LoginChoice choice = given;
  CompleteLoginChoice(choice);
  if (choice.haveEmail != choice.havePassword) return UsageError(verb, "--email and --password go together", help);
  // An empty address or password never logs in: say so here rather than let the login fail
  // as if the service could not be reached.
  if (choice.haveEmail) {
    if (choice.email.empty() || choice.password.empty())
      return UsageError(verb, "--email and --password take non-empty values", help);
    record.email = choice.email;
    record.password = choice.password;
  } else {
    const char* email = std::getenv("VLR_EMAIL");
    const char* password = std::getenv("VLR_PASSWORD");
    if (email && *email && password && *password) {
      record.email = email;
      record.password = password;
    } else if (CConfig().GetCredentials(record) != S_OK || record.email.empty() || record.password.empty()) {
      return UsageError(verb,
                        "no credentials: give --email and --password, set VLR_EMAIL and VLR_PASSWORD, "
                        "or log in once with 'vlr login --remember'",
                        help);
    }
  }

  SweepTempLeftovers();  // what killed runs of vlr or of the agent left behind
  SetTheProtocol(std::make_unique<CProtocol>());
  CProtocol& protocol = *TheProtocol();
  HRESULT hr;
  {
    WaitingNote note;
    hr = protocol.Login(record);
  }
  if (hr == E_ACCESSDENIED) {
    const std::string fault = protocol.LastLoginFault();
    SetTheProtocol(nullptr);
    return Refuse(verb, fault.empty() ? ResText(ids::kCredentialsRejected) : fault, kExitRejected);
  }
  if (hr != S_OK) {
    const std::string text = FailureText(protocol.LastLoginFault(), protocol.LastLoginDetail(), hr, "the login");
    SetTheProtocol(nullptr);
    return Unreachable(verb, text, unreachable);
  }
  return kExitOk;
}

int ConnectService(const char* verb, std::string* unreachable) {
  // The login left the connection at the Credential endpoint: the API calls go to another.
  if (TheProtocol()) TheProtocol()->Disconnect();
  const HRESULT hr = CWebService::FireUpProtocol();
  if (hr == S_OK) return kExitOk;
  return Unreachable(verb, FailureText({}, {}, hr, "connecting to the service"), unreachable);
}
