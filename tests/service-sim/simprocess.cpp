/*
 * Starts attestra-sim as a child process and drives it for tests. The constructor makes or takes a
 * data directory, spawns the binary with its accounts on the command line, and reads the port it
 * prints as the first line of standard output. Stop and the destructor end it with SIGTERM and
 * then SIGKILL, and remove a directory the constructor made. Each request builds a new httplib
 * client, trusting the simulator's own certificate under TLS. The /_control/ endpoints inject
 * behaviour, read back stored state and recorded requests as JSON, and perform signing actions
 * through form posts whose 409 answers become refusal texts.
 */
#include "tests/service-sim/simprocess.h"

#include <httplib.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/service-sim/simjson.h"
#include "wire/servicenames.h"

extern char** environ;

namespace vlrtest {
namespace {

// Compares ASCII letters without regard to case, as HTTP header names are matched; the unsigned
// char cast keeps tolower defined for bytes above 127.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Returns the first header whose name matches, and an empty string both when none matches and when
// the header's value is empty.
std::string FindHeader(const SimHeaders& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (SameName(n, name)) return v;
  return {};
}

// An empty TMPDIR counts as unset.
std::string TempRoot() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

// Reads the first line from `fd`, waiting at most `seconds`.
std::string ReadFirstLine(int fd, int seconds) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // The deadline bounds the whole wait, and each poll lasts at most 100 ms so the clock is checked
  // often.
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char c;
    ssize_t n = read(fd, &c, 1);
    if (n <= 0) break;
    if (c == '\n') return line;
    line += c;
  }
  // A timeout, end of file or read error all return empty, even when part of a line had arrived,
  // so callers see only a complete first line.
  return {};
}

// Verification is switched on only for TLS, with the simulator's certificate file as the CA;
// decompression is off so tests see bodies as the server sent them, and the 60-second read timeout
// leaves room for large bodies.
std::unique_ptr<httplib::Client> MakeClient(const SimConfig& config, int port, const std::string& certFile) {
  auto client = std::make_unique<httplib::Client>(std::string(config.tls ? "https" : "http") +
                                                  "://127.0.0.1:" + std::to_string(port));
  if (config.tls) {
    client->set_ca_cert_path(certFile.c_str());
    client->enable_server_certificate_verification(true);
  }
  client->set_connection_timeout(10);
  client->set_read_timeout(60);
  client->set_decompress(false);
  return client;
}

// A transport failure leaves status at its default and puts httplib's error text in error, so
// callers can print r.error next to an unexpected status.
SimResponse FromResult(const httplib::Result& result) {
  SimResponse r;
  if (!result) {
    r.error = httplib::to_string(result.error());
    return r;
  }
  r.status = result->status;
  r.body = result->body;
  for (const auto& [name, value] : result->headers) r.headers.emplace_back(name, value);
  return r;
}

// Parses a recorded request head: the first line gives method and target, and each later line up
// to the first empty one is split at its first colon with leading spaces dropped from the value,
// so "X-A:  b" gives ("X-A", "b"). A line without a colon is skipped, and a trailing CR is removed
// so CRLF and LF heads both work.
SimRequest ParseHead(const std::string& head) {
  SimRequest r;
  std::istringstream in(head);
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    if (first) {
      std::istringstream words(line);
      words >> r.method >> r.target;
      first = false;
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t value = line.find_first_not_of(' ', colon + 1);
    r.headers.emplace_back(line.substr(0, colon), value == std::string::npos ? "" : line.substr(value));
  }
  return r;
}

}  // namespace

// Lookup ignores case, so Header("content-length") finds Content-Length.
std::string SimRequest::Header(std::string_view name) const { return FindHeader(headers, name); }
std::string SimResponse::Header(std::string_view name) const { return FindHeader(headers, name); }

// Sends the bytes as given over a plain loopback TCP socket, so malformed HTTP reaches the server
// unchanged, then collects whatever arrives until the server closes or `seconds` pass. Only a
// socket() failure throws; a failed connect returns an empty string.
std::string RawHttpExchange(int port, const std::string& request, int seconds) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string received;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    size_t sent = 0;
    while (sent < request.size()) {
      // MSG_NOSIGNAL keeps a server that closes early from raising SIGPIPE in the test process; a
      // failed send only stops sending, and any answer is still read.
      ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    char buffer[65536];
    // The client's clock ends the exchange, because the server may keep the connection open after
    // answering.
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      received.append(buffer, static_cast<size_t>(n));
    }
  }
  close(fd);
  return received;
}

// Either uses config.dataDir, which is then left in place, or makes a private directory under
// TMPDIR that the destructor deletes.
SimProcess::SimProcess(SimConfig config) : config_(std::move(config)) {
  if (!config_.dataDir.empty()) {
    dataDir_ = config_.dataDir;
    ownDataDir_ = false;
  } else {
    std::string pattern = TempRoot() + "/attestra-sim-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dataDir_ = pattern;
  }

  std::vector<std::string> args = {VLR_BIN_DIR "/attestra-sim", "--port", std::to_string(config_.port), "--data",
                                   dataDir_};
  if (config_.tls) args.push_back("--tls");
  if (config_.control) args.push_back("--control");
  for (const SimAccount& a : config_.accounts) {
    // All five account fields travel in one colon-separated argument, so ':' and '\' inside a
    // field get a backslash: a password a:b is sent as a\:b.
    auto esc = [](const std::string& s) {
      std::string out;
      for (char c : s) {
        if (c == ':' || c == '\\') out += '\\';
        out += c;
      }
      return out;
    };
    args.push_back("--account");
    args.push_back(esc(a.email) + ":" + esc(a.password) + ":" + esc(a.accountId) + ":" + esc(a.accountName) +
                   ":" + esc(a.userId));
  }
  std::vector<char*> argv;
  // argv points into the strings of args, so args must stay alive and unchanged until posix_spawn
  // returns.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  // O_CLOEXEC keeps both pipe ends out of the child, yet the dup2 action still gives it the write
  // end as stdout, because the descriptor dup2 creates does not carry close-on-exec.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // argv[0] is an absolute path, so no PATH search is needed, and the child inherits this
  // process's environment.
  int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Closing the parent's copy of the write end means a child that exits without printing gives end
  // of file at once instead of a 30-second wait.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    pid_ = -1;
    throw std::runtime_error("cannot start " + args[0]);
  }
  std::string line = ReadFirstLine(out[0], 30);
  close(out[0]);
  // atoi gives 0 for an empty or non-numeric line, which fails the check below; the child is then
  // stopped before the constructor throws.
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) {
    Stop();
    throw std::runtime_error("attestra-sim did not report its port (got \"" + line + "\")");
  }
}

SimProcess::~SimProcess() {
  Stop();
  std::error_code ec;
  if (ownDataDir_) std::filesystem::remove_all(dataDir_, ec);
}

// Can be called more than once: after the first stop pid_ is -1 and later calls return the saved
// status. SIGTERM gets 20 seconds, checked every 10 ms, before SIGKILL. The result is the exit
// code only when the process exited normally within that window, and -1 when it was killed or
// ended by a signal.
int SimProcess::Stop() {
  if (pid_ <= 0) return exitStatus_;
  kill(pid_, SIGTERM);
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  pid_t done = 0;
  while ((done = waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (done == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  exitStatus_ = done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return exitStatus_;
}

// Reaps a child that has already exited and records its status, so a later Stop returns that
// status without sending a signal.
bool SimProcess::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == 0) return true;
  exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  pid_ = -1;
  return false;
}

std::string SimProcess::HostPort() const { return "127.0.0.1:" + std::to_string(port_); }
std::string SimProcess::BaseUrl() const { return std::string(config_.tls ? "https://" : "http://") + HostPort(); }
std::string SimProcess::CredentialUrl() const { return BaseUrl() + "/" + attestra::kCredentialPath; }
std::string SimProcess::ApiUrl() const { return BaseUrl() + "/" + attestra::kApiPath; }
std::string SimProcess::CertFile() const { return dataDir_ + "/cert.pem"; }

std::string SimProcess::LogText() const {
  std::ifstream in(dataDir_ + "/attestra-sim.log", std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A Content-Type entry replaces the text/xml default and goes in as httplib's content-type
// argument, not as a header, so it is not sent twice; other headers pass through. Only "GET" is
// treated apart: any other method is sent as POST, and a GET drops the body.
SimResponse SimProcess::Send(const std::string& method, const std::string& path, const std::string& body,
                             const SimHeaders& headers) {
  auto client = MakeClient(config_, port_, CertFile());
  httplib::Headers h;
  std::string contentType = "text/xml; charset=utf-8";
  for (const auto& [name, value] : headers) {
    if (SameName(name, "Content-Type")) contentType = value;
    else h.emplace(name, value);
  }
  if (method == "GET") return FromResult(client->Get(path.c_str(), h));
  return FromResult(client->Post(path.c_str(), h, body, contentType.c_str()));
}

SimResponse SimProcess::Post(const std::string& path, const std::string& body, const SimHeaders& headers) {
  return Send("POST", path, body, headers);
}

SimResponse SimProcess::Get(const std::string& path) { return Send("GET", path, {}, {}); }

// Streams a file as the body without loading it whole: the provider seeks to each offset httplib
// asks for and writes at most 64 KiB per call. in and buffer are shared_ptrs so every copy of the
// lambda uses one stream and one buffer. Returning false, at end of data or when the sink refuses,
// ends the upload.
SimResponse SimProcess::PostFile(const std::string& path, const std::string& file, const SimHeaders& headers) {
  auto client = MakeClient(config_, port_, CertFile());
  httplib::Headers h;
  std::string contentType = "text/xml; charset=utf-8";
  for (const auto& [name, value] : headers) {
    if (SameName(name, "Content-Type")) contentType = value;
    else h.emplace(name, value);
  }
  auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
  if (!*in) throw std::runtime_error("cannot read " + file);
  // The announced length is taken from the file's size, so the file must not change while it is
  // being sent.
  const auto size = static_cast<size_t>(std::filesystem::file_size(file));
  auto buffer = std::make_shared<std::vector<char>>(1 << 16);
  return FromResult(client->Post(
      path.c_str(), h, size,
      [in, buffer](size_t offset, size_t length, httplib::DataSink& sink) {
        in->seekg(static_cast<std::streamoff>(offset));
        in->read(buffer->data(), static_cast<std::streamsize>(std::min(length, buffer->size())));
        std::streamsize n = in->gcount();
        return n > 0 && sink.write(buffer->data(), static_cast<size_t>(n));
      },
      contentType.c_str()));
}

// The map is copied into a list of pairs, so parameters go out sorted by name.
std::string SimProcess::Control(const std::string& method, const std::string& function,
                                const std::map<std::string, std::string>& params) {
  return ControlList(method, function, std::vector<std::pair<std::string, std::string>>(params.begin(), params.end()));
}

// GET sends params in the query string and POST as a form body. A transport failure or any status
// other than 200 throws with the function name and the server's body, so a control call never
// fails silently.
std::string SimProcess::ControlList(const std::string& method, const std::string& function,
                                    const std::vector<std::pair<std::string, std::string>>& params) {
  auto client = MakeClient(config_, port_, CertFile());
  httplib::Params p;
  for (const auto& [name, value] : params) p.emplace(name, value);
  std::string path = "/_control/" + function;
  httplib::Result result = method == "GET" ? client->Get(path.c_str(), p, httplib::Headers())
                                           : client->Post(path.c_str(), p);
  if (!result) throw std::runtime_error("control " + function + ": " + httplib::to_string(result.error()));
  if (result->status != 200)
    throw std::runtime_error("control " + function + ": " + std::to_string(result->status) + " " + result->body);
  return result->body;
}

// Each Inject call below posts one mode and its parameters, turned into text, to /_control/inject.
void SimProcess::Inject(const std::map<std::string, std::string>& params) { Control("POST", "inject", params); }

void SimProcess::InjectStatus(int status, int count, const std::string& body) {
  Inject({{"mode", "status"}, {"status", std::to_string(status)}, {"count", std::to_string(count)}, {"body", body}});
}

void SimProcess::InjectBody(const std::string& body, const std::string& contentType, int count, int status) {
  Inject({{"mode", "body"}, {"body", body}, {"content_type", contentType}, {"count", std::to_string(count)},
          {"status", std::to_string(status)}});
}

void SimProcess::InjectFault(const std::string& faultcode, const std::string& faultstring, int count) {
  Inject({{"mode", "fault"}, {"faultcode", faultcode}, {"faultstring", faultstring}, {"count", std::to_string(count)}});
}

void SimProcess::InjectDelay(int ms, int count) {
  Inject({{"mode", "delay"}, {"ms", std::to_string(ms)}, {"count", std::to_string(count)}});
}

// A negative bytes leaves the parameter out entirely.
void SimProcess::InjectTruncate(int count, long long bytes) {
  std::map<std::string, std::string> p = {{"mode", "truncate"}, {"count", std::to_string(count)}};
  if (bytes >= 0) p["bytes"] = std::to_string(bytes);
  Inject(p);
}

void SimProcess::InjectDrop(int count) { Inject({{"mode", "drop"}, {"count", std::to_string(count)}}); }

// User and password are sent only when at least one of them is non-empty; otherwise only mode and
// realm are posted.
void SimProcess::RequireProxyAuth(const std::string& realm, const std::string& user, const std::string& password) {
  std::map<std::string, std::string> p = {{"mode", "proxy_auth"}, {"realm", realm}};
  if (!user.empty() || !password.empty()) {
    p["user"] = user;
    p["password"] = password;
  }
  Inject(p);
}

void SimProcess::AddAccount(const SimAccount& a) {
  Control("POST", "account",
          {{"email", a.email}, {"password", a.password}, {"account_id", a.accountId},
           {"account_name", a.accountName}, {"user_id", a.userId}});
}

void SimProcess::Reset() { Control("POST", "reset", std::map<std::string, std::string>()); }

SimSettings SimProcess::AccountSettings(const std::string& accountId) {
  return ReadSettings(Control("GET", "account_settings", std::map<std::string, std::string>{{"account_id", accountId}}));
}

// base adds defaults=1 or clear=1, then each unset name and each set pair as name=value follow as
// repeated parameters, in that order. A list is used because a map would keep only one value per
// name; the answer is read with ReadSettings.
SimSettings SimProcess::SetAccountSettings(const std::string& accountId, const SimSettings& set,
                                           const std::vector<std::string>& unset, SimSettingsBase base) {
  std::vector<std::pair<std::string, std::string>> params = {{"account_id", accountId}};
  if (base == SimSettingsBase::Defaults) params.emplace_back("defaults", "1");
  if (base == SimSettingsBase::Empty) params.emplace_back("clear", "1");
  for (const std::string& name : unset) params.emplace_back("unset", name);
  for (const auto& [name, value] : set) params.emplace_back("set", name + "=" + value);
  return ReadSettings(ControlList("POST", "account_settings", params));
}

// An empty accountId sends no account filter.
std::vector<std::string> SimProcess::EnvelopeIds(const std::string& accountId) {
  std::map<std::string, std::string> params;
  if (!accountId.empty()) params["account_id"] = accountId;
  std::vector<std::string> ids;
  const JsonValue answer = JsonValue::Parse(Control("GET", "envelopes", params));
  for (const JsonValue& e : answer["envelopes"].Items())
    ids.push_back(e["envelope_id"].Str());
  return ids;
}

std::string SimProcess::EnvelopeJson(const std::string& envelopeId) {
  return Control("GET", "envelope", std::map<std::string, std::string>{{"id", envelopeId}});
}

SimEnvelope SimProcess::Envelope(const std::string& envelopeId) { return ReadEnvelope(EnvelopeJson(envelopeId)); }

std::string SimProcess::EnvelopeDocument(const std::string& envelopeId, int index) {
  return Control("GET", "envelope_document",
                 std::map<std::string, std::string>{{"id", envelopeId}, {"index", std::to_string(index)}});
}

std::vector<SimSigningLink> SimProcess::SigningLinks(const std::string& envelopeId) {
  std::vector<SimSigningLink> links;
  const JsonValue answer = JsonValue::Parse(Control("GET", "signing_links", {{"id", envelopeId}}));
  for (const JsonValue& l : answer["links"].Items())
    links.push_back({l["recipient_id"].Str(), l["user_name"].Str(), l["email"].Str(), l["type"].Str(),
                     l["status"].Str(), l["token"].Str(), l["link"].Str()});
  return links;
}

namespace {

// "" when the control call was done, else the simulator's reason.
std::string Refusal(const SimResponse& r) {
  // Only 409 counts as a refusal, with its reason in the JSON error member; any other status
  // except 200 throws.
  if (r.status == 200) return {};
  if (r.status != 409) throw std::runtime_error("control request: " + std::to_string(r.status) + " " + r.body);
  return JsonValue::Parse(r.body)["error"].Str();
}

// Percent-encodes every byte that is not an ASCII letter or digit, so a space becomes %20 and '+'
// becomes %2B.
std::string FormValue(const std::string& value) {
  std::string text;
  for (const char c : value) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      text += c;
    } else {
      char hex[4];
      // hex fits '%', two hex digits and the terminator; the unsigned char cast keeps a byte such
      // as 0xE9 from printing as a negative number.
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      text += hex;
    }
  }
  return text;
}

// Names go in unencoded, so they must already be plain form names; the map puts pairs in name
// order.
std::string Form(const std::map<std::string, std::string>& params) {
  std::string body;
  for (const auto& [name, value] : params) {
    if (!body.empty()) body += '&';
    body += name + "=" + FormValue(value);
  }
  return body;
}

}  // namespace

// Like Decline, Void and SendCreated below, returns an empty string when the simulator performed
// the action and its reason when it answered 409.
std::string SimProcess::Sign(const std::string& token) {
  return Refusal(Post("/_control/sign", Form({{"token", token}}),
                      {{"Content-Type", "application/x-www-form-urlencoded"}}));
}

std::string SimProcess::Decline(const std::string& token, const std::string& reason) {
  return Refusal(Post("/_control/decline", Form({{"token", token}, {"reason", reason}}),
                      {{"Content-Type", "application/x-www-form-urlencoded"}}));
}

std::string SimProcess::Void(const std::string& envelopeId, const std::string& reason) {
  return Refusal(Post("/_control/void", Form({{"id", envelopeId}, {"reason", reason}}),
                      {{"Content-Type", "application/x-www-form-urlencoded"}}));
}

std::string SimProcess::SendCreated(const std::string& envelopeId) {
  return Refusal(Post("/_control/send", Form({{"id", envelopeId}}),
                      {{"Content-Type", "application/x-www-form-urlencoded"}}));
}

// The body is built by hand because name repeats once per entry, which a map cannot hold; email
// and reserved come first.
void SimProcess::SetRecipientNames(const std::string& email, const std::vector<std::string>& names, bool reserved) {
  std::string body = Form({{"email", email}, {"reserved", reserved ? "1" : "0"}});
  for (const std::string& name : names) body += "&name=" + FormValue(name);
  const SimResponse r = Post("/_control/recipient_names", body, {{"Content-Type", "application/x-www-form-urlencoded"}});
  if (r.status != 200) throw std::runtime_error("control recipient_names: " + std::to_string(r.status) + " " + r.body);
}

// The template travels as its EnvelopeXml text; an empty templateId is left out, and the id is
// read from the JSON answer.
std::string SimProcess::AddTemplate(const std::string& accountId, const SimTemplate& definition,
                                    const std::string& templateId) {
  std::map<std::string, std::string> params{{"account_id", accountId}, {"name", definition.name},
                                            {"envelope", definition.EnvelopeXml()}};
  if (!templateId.empty()) params["template_id"] = templateId;
  const SimResponse r = Post("/_control/template", Form(params), {{"Content-Type", "application/x-www-form-urlencoded"}});
  if (r.status != 200) throw std::runtime_error("control template: " + std::to_string(r.status) + " " + r.body);
  return JsonValue::Parse(r.body)["template_id"].Str();
}

// The booleans travel as "true" or "false" text, and an empty id is left out of the form.
std::string SimProcess::PutAddressEntry(const std::string& accountId, const SimAddressEntry& e) {
  std::map<std::string, std::string> params{{"account_id", accountId}, {"email", e.email},
                                            {"user_name", e.userName}, {"shared", e.shared ? "true" : "false"},
                                            {"owner", e.owner ? "true" : "false"}, {"work", e.work},
                                            {"mobile", e.mobile}, {"home", e.home}, {"other", e.other}};
  if (!e.id.empty()) params["entry_id"] = e.id;
  const SimResponse r =
      Post("/_control/address_book_entry", Form(params), {{"Content-Type", "application/x-www-form-urlencoded"}});
  if (r.status != 200) throw std::runtime_error("control address_book_entry: " + std::to_string(r.status) + " " + r.body);
  return JsonValue::Parse(r.body)["entry_id"].Str();
}

std::vector<SimAddressEntry> SimProcess::AddressBook(const std::string& accountId) {
  const JsonValue book = JsonValue::Parse(Control("GET", "address_book", {{"account_id", accountId}}));
  std::vector<SimAddressEntry> out;
  for (const JsonValue& e : book["entries"].Items())
    out.push_back({e["entry_id"].Str(), e["email"].Str(), e["user_name"].Str(), e["shared"].Bool(),
                   e["owner"].Bool(), e["work"].Str(), e["mobile"].Str(), e["home"].Str(), e["other"].Str()});
  return out;
}

std::string SimProcess::SignedPdf(const std::string& envelopeId) {
  return Control("GET", "signed_pdf", {{"id", envelopeId}});
}

// A recorded request comes back in two control calls, head and then body; ParseHead fills method,
// target and headers, and the body is kept as returned.
SimRequest SimProcess::Request(int index) {
  std::string i = std::to_string(index);
  SimRequest r = ParseHead(Control("GET", "request", {{"index", i}, {"part", "head"}}));
  r.body = Control("GET", "request", {{"index", i}, {"part", "body"}});
  return r;
}

// Fetches indices 0 to count-1 one at a time, two control calls each.
std::vector<SimRequest> SimProcess::Requests(int count) {
  std::vector<SimRequest> out;
  for (int i = 0; i < count; ++i) out.push_back(Request(i));
  return out;
}

}  // namespace vlrtest
