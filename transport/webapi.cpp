/*
 * Keeps the process's single HTTP connection, the current server name and request path, and the
 * proxy credentials in file-level state that operations reach through the transport accessors.
 * Open creates the libcurl session once, then Connect replaces the process connection with one to
 * the current server name or the configured host; failures are reported through TransportPrompts
 * and make Open return false.
 */
#include "transport/webapi.h"


#include "foundation/config.h"
#include "foundation/diaglog.h"
#include "transport/httprequest.h"
#include "transport/userprompts.h"

namespace {

std::unique_ptr<CWebSvrConnection> processConnection;
std::string currentServerName;
std::string currentRequestPath;

struct ProxyCredentials {
  std::string user, password;
  unsigned long schemes = 0;
};
// Held outside any connection so that Connect's replacement of processConnection keeps the
// credentials; Close leaves them as they are.
ProxyCredentials processProxy;

// A server name with its own port: "host:8080" or "[::1]:8080".
bool HasPort(const std::string& server) {
  // Examples: "host:8080" has its colon after any bracket, so true; "[::1]" has its last colon
  // inside the brackets, so false and Origin appends the port.
  const auto colon = server.rfind(':');
  if (colon == std::string::npos) return false;
  const auto bracket = server.rfind(']');
  return bracket == std::string::npos || bracket < colon;
}

}  // namespace

CWebSvrSession::CWebSvrSession(std::string userAgent) : userAgent_(std::move(userAgent)) {
  if (Curl()) multi_ = Curl()->multi_init();
}

CWebSvrSession::~CWebSvrSession() {
  if (multi_) Curl()->multi_cleanup(multi_);
}

CWebSvrConnection::CWebSvrConnection(CWebSvrSession& session, std::string server, int port, bool secure)
    : session_(session), server_(std::move(server)), port_(port), secure_(secure) {
  if (Curl()) easy_ = Curl()->easy_init();
}

CWebSvrConnection::~CWebSvrConnection() {
  // A request still using the connection is told to abandon it before the easy handle it works
  // with is freed.
  if (active_) active_->Abandon();
  if (easy_) Curl()->easy_cleanup(easy_);
}

std::string CWebSvrConnection::Origin() const {
  std::string origin = secure_ ? "https://" : "http://";
  origin += server_;
  if (!HasPort(server_)) origin += ":" + std::to_string(port_);
  return origin;
}

void CWebSvrConnection::SetProxyCredentials(std::string user, std::string password, unsigned long schemes) {
  processProxy = {std::move(user), std::move(password), schemes};
}

bool CWebSvrConnection::HasProxyCredentials() const { return !processProxy.user.empty(); }
unsigned long CWebSvrConnection::ProxySchemes() const { return processProxy.schemes; }
const std::string& CWebSvrConnection::ProxyUser() const { return processProxy.user; }
const std::string& CWebSvrConnection::ProxyPassword() const { return processProxy.password; }

CWebSvrAPI::CWebSvrAPI(std::string userAgent) : userAgent_(std::move(userAgent)) {}

CWebSvrAPI::~CWebSvrAPI() { Close(); }

bool CWebSvrAPI::Open() {
  if (connected_ && session_) return true;
  if (!session_) {
    session_ = std::make_unique<CWebSvrSession>(userAgent_);
    if (!session_->IsValid()) {
      session_.reset();
      const std::string& why = CurlLoadProblem();
      TransportPrompts().ShowConnectionError("The HTTP session could not be created" +
                                             (why.empty() ? std::string(".") : ": " + why + "."));
      return false;
    }
  }
  return Connect();
}

bool CWebSvrAPI::Connect() {
  CConfig config;
  const int port = config.GetPort();
  std::string server = transport::CurrentServerName();
  if (server.empty()) config.GetHost(server);
  // The old connection goes first, so a failed creation leaves the process with none, not the
  // previous one.
  processConnection.reset();
  // Only port 443 makes the connection secure; the scheme follows the port, not the host.
  auto connection = std::make_unique<CWebSvrConnection>(*session_, server, port, port == 443);
  if (!connection->IsValid()) {
    TransportPrompts().ShowConnectionError("The connection to " + server + " could not be created.");
    return false;
  }
  DiagLog().CommentText("CWebSvrAPI::Open: connection to %s", connection->Origin().c_str());
  processConnection = std::move(connection);
  connected_ = 1;
  return true;
}

void CWebSvrAPI::Close() {
  // The connection holds a reference to the session, so it is destroyed before the session.
  processConnection.reset();
  currentServerName.clear();
  session_.reset();
  connected_ = 0;
  for (auto& s : reserved_) s.clear();
  endpoint_.clear();
  reserved5_.clear();
}

namespace transport {

CWebSvrConnection* ProcessConnection() { return processConnection.get(); }
void ForgetProxyCredentials() { processProxy = {}; }
const std::string& CurrentServerName() { return currentServerName; }
void SetCurrentServerName(std::string server) { currentServerName = std::move(server); }
const std::string& CurrentRequestPath() { return currentRequestPath; }
void SetCurrentRequestPath(std::string path) { currentRequestPath = std::move(path); }

}  // namespace transport
