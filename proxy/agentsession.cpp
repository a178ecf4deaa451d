/*
 * Logs the agent in and tells its starter whether the directive was taken. AgentLogin takes
 * credentials from the broadcast's hand-over, then from VLR_EMAIL and VLR_PASSWORD, then from the
 * remembered ones. It logs in on a fresh protocol and drops that connection before the web service
 * starts its own. It fills url only once every step has succeeded.
 */
#include "proxy/agentsession.h"

#include <unistd.h>

#include <cstdlib>

#include "foundation/config.h"
#include "foundation/diaglog.h"
#include "foundation/stringtable.h"
#include "operations/protocol.h"
#include "proxy/broadcast.h"
#include "transport/webapi.h"

HRESULT AgentLogin(CBroadcast& broadcast, CCredentials& record, std::string& url, std::string& problem) {
  if (!broadcast.TakeHandedCredentials(record)) {
    const char* email = std::getenv("VLR_EMAIL");
    const char* password = std::getenv("VLR_PASSWORD");
    if (email && *email && password && *password) {
      record.email = email;
      record.password = password;
    } else if (CConfig().GetCredentials(record) != S_OK) {
      problem = "no credentials for the service: the ones handed over were used by an earlier run (set VLR_EMAIL "
                "and VLR_PASSWORD, or remember them with 'vlr login --remember')";
      return E_ACCESSDENIED;
    }
  }
  // Each call replaces the process-wide protocol, so any earlier session ends here.
  SetTheProtocol(std::make_unique<CProtocol>());
  const HRESULT hr = TheProtocol()->Login(record);
  if (hr != S_OK) {
    problem = TheProtocol()->LastLoginFault();
    // A fault text from the service wins; otherwise the HRESULT picks a fixed message.
    if (problem.empty()) problem = hr == E_ACCESSDENIED ? ResText(ids::kCredentialsRejected) : "the login failed";
    return hr;
  }
  TheProtocol()->Disconnect();
  if (const HRESULT connected = CWebService::FireUpProtocol(); connected != S_OK) {
    problem = "the service cannot be reached";
    return connected;
  }
  url = TheApi()->Endpoint();
  return S_OK;
}

void AgentLogout() { SetTheProtocol(nullptr); }

void SignalReady(bool taken) {
  const char* named = std::getenv("VLR_READY_FD");
  if (!named || !*named) return;
  char* end = nullptr;
  const long fd = std::strtol(named, &end, 10);
  ::unsetenv("VLR_READY_FD");
  // The value must be wholly digits: "12x" stops at 'x' and is refused. Descriptors 0 to 2 are
  // refused, so the standard streams are never written or closed.
  if (*end != '\0' || fd <= STDERR_FILENO) return;
  const char ready = 'R';
  // A failed write is only logged, and the pipe is closed either way.
  if (taken && ::write(static_cast<int>(fd), &ready, 1) != 1) DiagLog().Comment("vlrProxy: the starter did not hear that the directive was taken");
  ::close(static_cast<int>(fd));
}
