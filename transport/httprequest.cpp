/*
 * Carries one HTTP request over a connection's libcurl easy handle, which runs inside the
 * session's multi handle, so the caller steps the transfer instead of blocking in it. Open
 * configures and attaches the handle, Offer or a source feeds the body, and the DriveUntil methods
 * call multi_perform and poll until a condition holds, the wait ends, or the deadline passes. The
 * read callback pauses libcurl when no body bytes wait. The write callback either hands the answer
 * to a sink or holds about one read's worth for Take, pausing beyond that, and Unpause restarts
 * the transfer. A connection serves one active request, claimed in Open and released in the
 * destructor.
 */
#include "transport/httprequest.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "foundation/diaglog.h"
#include "transport/webapi.h"

namespace {

// Answer bytes held for a stepped reader before the download pauses: one read's worth.
constexpr std::size_t kHoldLimit = 4096;
// The service may think for a while, but a connection that stays silent this long is dead.
constexpr long kConnectTimeoutSeconds = 30;
// Combined with a low-speed limit of one byte per second, libcurl drops a transfer that moves less
// than that for 60 seconds.
constexpr long kSilenceSeconds = 60;
// The body goes out in large pieces: fewer read callbacks and system calls per megabyte.
constexpr long kUploadBuffer = 1024 * 1024;
// Large answers (a signed PDF of hundreds of megabytes) come in fewer, larger pieces.
constexpr long kReceiveBuffer = 256 * 1024;
// The deadline grows by a second for every this many bytes moved.
constexpr unsigned long long kBytesPerSecondAllowed = 64 * 1024;

// Another CA than the system's: the variables that OpenSSL's tools and curl's own program read.
const char* CustomCaFile() {
  // The first of the two variables that is set and non-empty wins. An empty value counts as unset.
  for (const char* name : {"SSL_CERT_FILE", "CURL_CA_BUNDLE"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return nullptr;
}

// When slist_append fails it returns null and leaves the list untouched. The old list is therefore
// returned so it can still be freed, and ok is cleared. Nothing here sets ok back to true, so one
// failure decides the whole list.
curl_slist* AppendHeader(curl_slist* list, const std::string& line, bool& ok) {
  curl_slist* grown = Curl()->slist_append(list, line.c_str());
  if (!grown) {
    ok = false;
    return list;
  }
  return grown;
}

}  // namespace

// The easy handle comes from the connection and the multi handle from its session. No option is
// set until Open.
CHttpRequest::CHttpRequest(CWebSvrConnection& connection, std::string verb, std::string path,
                           std::string headerBlock, long long bodySize)
    : connection_(&connection),
      easy_(connection.Easy()),
      multi_(connection.Session().Multi()),
      verb_(std::move(verb)),
      path_(std::move(path)),
      headerBlock_(std::move(headerBlock)),
      bodySize_(bodySize) {}

// Detaching comes first so the transfer leaves the multi handle before the header list it uses is
// freed. The connection is released only if this request holds it.
CHttpRequest::~CHttpRequest() {
  Detach();
  if (connection_ && connection_->ActiveRequest() == this) connection_->SetActiveRequest(nullptr);
  if (headers_) Curl()->slist_free_all(headers_);  // headers are made only once libcurl is loaded
}

// Open refuses while another request holds the connection. It restarts the deadline clock and byte
// counts but leaves the send and answer buffers as they are; Resend clears those.
bool CHttpRequest::Open() {
  if (!connection_ || !easy_) return false;
  if (connection_->ActiveRequest() && connection_->ActiveRequest() != this) {
    DiagLog().Error("CHttpRequest::Open: another request is still using the connection");
    return false;
  }
  if (!Configure()) return false;
  connection_->SetActiveRequest(this);
  started_ = std::chrono::steady_clock::now();
  moved_ = bodyTaken_ = 0;
  timedOut_ = false;
  return Attach();
}

// Every send and receive state and the error text are reset, so the body must be offered again
// from its start. The same easy handle is then reconfigured and reattached.
bool CHttpRequest::Resend() {
  Detach();
  pending_.clear();
  sendPos_ = 0;
  received_.clear();
  takePos_ = 0;
  sinkFailed_ = false;
  bodyStarted_ = done_ = false;
  result_ = CURLE_OK;
  errorText_[0] = '\0';
  started_ = std::chrono::steady_clock::now();
  moved_ = bodyTaken_ = 0;
  timedOut_ = false;
  return Configure() && Attach();
}

// With the connection and handle cleared, the destructor leaves the connection alone.
void CHttpRequest::Abandon() {
  Detach();
  connection_ = nullptr;
  easy_ = nullptr;
}

// easy_reset wipes every option set before, so each Open or Resend builds its full configuration
// and header list afresh.
bool CHttpRequest::Configure() {
  Curl()->easy_reset(easy_);
  Curl()->slist_free_all(headers_);
  headers_ = nullptr;

  // The client's own headers first, then the request's block (Content-Type, SOAPAction), then
  // the ones that keep libcurl from adding what the service has never seen.
  bool ok = true;
  headers_ = AppendHeader(headers_, "Accept: text/xml", ok);
  // The block is split at LF, a trailing CR is dropped and empty lines are skipped. For example,
  // "A: 1\nB: 2\r\n" yields "A: 1" and "B: 2".
  std::size_t start = 0;
  while (start < headerBlock_.size()) {
    std::size_t end = headerBlock_.find('\n', start);
    if (end == std::string::npos) end = headerBlock_.size();
    std::string line = headerBlock_.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) headers_ = AppendHeader(headers_, line, ok);
    start = end + 1;
  }
  headers_ = AppendHeader(headers_, "Connection: Keep-Alive", ok);
  // A header with nothing after the colon makes libcurl leave out its own Expect: 100-continue.
  headers_ = AppendHeader(headers_, "Expect:", ok);
  if (!ok) return false;

  const std::string url = connection_->Origin() + path_;
  // ok is tested first, so after one option fails the later set calls are skipped and ok stays
  // false.
  auto set = [&](CURLoption option, auto value) { ok = ok && Curl()->easy_setopt(easy_, option, value) == CURLE_OK; };
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_USERAGENT, connection_->Session().UserAgent().c_str());
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_HTTPHEADER, headers_);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, kSilenceSeconds);
  set(CURLOPT_ERRORBUFFER, errorText_);
  if (const char* ca = CustomCaFile()) set(CURLOPT_CAINFO, ca);
  if (connection_->HasProxyCredentials()) {
    // Offered Basic alone, the credentials go with the very first request; otherwise libcurl
    // finds out what the proxy wants.
    set(CURLOPT_PROXYUSERNAME, connection_->ProxyUser().c_str());
    set(CURLOPT_PROXYPASSWORD, connection_->ProxyPassword().c_str());
    // Only a proxy offering exactly Basic gets Basic. Any other mix, including none, lets libcurl
    // choose with CURLAUTH_ANY.
    const unsigned long schemes = connection_->ProxySchemes();
    set(CURLOPT_PROXYAUTH, static_cast<long>(schemes == CURLAUTH_BASIC ? CURLAUTH_BASIC : CURLAUTH_ANY));
  }
  // Cleared so that OnHeader gathers only the schemes this attempt's proxy asks for.
  proxySchemes_ = 0;
  if (verb_ == "GET") {
    set(CURLOPT_HTTPGET, 1L);
  } else {
    set(CURLOPT_POST, 1L);
    // Every verb other than GET goes out as a POST with its own method name. The body is pulled
    // through OnRead, and its size is declared up front.
    if (verb_ != "POST") set(CURLOPT_CUSTOMREQUEST, verb_.c_str());
    set(CURLOPT_READFUNCTION, &CHttpRequest::OnRead);
    set(CURLOPT_READDATA, this);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodySize_));
    set(CURLOPT_UPLOAD_BUFFERSIZE, kUploadBuffer);
  }
  set(CURLOPT_BUFFERSIZE, kReceiveBuffer);
  set(CURLOPT_WRITEFUNCTION, &CHttpRequest::OnWrite);
  set(CURLOPT_WRITEDATA, this);
  set(CURLOPT_HEADERFUNCTION, &CHttpRequest::OnHeader);
  set(CURLOPT_HEADERDATA, this);
  return ok;
}

// attached_ makes both Attach and Detach safe to repeat.
bool CHttpRequest::Attach() {
  if (attached_) return true;
  if (Curl()->multi_add_handle(multi_, easy_) != CURLM_OK) return false;
  attached_ = true;
  return true;
}

void CHttpRequest::Detach() {
  if (!attached_) return;
  Curl()->multi_remove_handle(multi_, easy_);
  attached_ = false;
}

// OnRead or OnWrite may have paused the transfer; this lifts the pause only while the transfer is
// still attached and running.
void CHttpRequest::Unpause() {
  if (attached_ && !done_) Curl()->easy_pause(easy_, CURLPAUSE_CONT);
}

// The piece is copied into pending_, and any unsent rest of the previous piece is dropped.
void CHttpRequest::Offer(std::string_view piece) {
  pending_.assign(piece.data(), piece.size());
  sendPos_ = 0;
  Unpause();
}

// For example, with 5000 bytes held and a capacity of 4096, 4096 bytes are copied and 904 remain.
// Once everything held has been taken the buffer is emptied, so it never grows across reads.
std::size_t CHttpRequest::Take(char* buffer, std::size_t capacity) {
  const std::size_t n = std::min(capacity, Held());
  std::memcpy(buffer, received_.data() + takePos_, n);
  takePos_ += n;
  if (takePos_ == received_.size()) {
    received_.clear();
    takePos_ = 0;
  }
  if (n) Unpause();
  return n;
}

// The new sink first gets whatever is already held. If it refuses those bytes, it is not installed
// and false is returned.
bool CHttpRequest::SetAnswerSink(AnswerSink sink) {
  if (Held() && !sink(received_.data() + takePos_, Held())) return false;
  received_.clear();
  takePos_ = 0;
  sink_ = std::move(sink);
  Unpause();
  return true;
}

// Each turn runs libcurl, gathers finished transfers, then tests ready. It gives up once the
// transfer is done or detached, and after a deadline it answers with ready() one last time. The
// poll waits at most one second per turn, or less when waitMs runs short; a negative waitMs waits
// without limit.
bool CHttpRequest::Drive(const std::function<bool()>& ready, int waitMs) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  for (;;) {
    if (attached_ && !done_) {
      int running = 0;
      Curl()->multi_perform(multi_, &running);
      Collect();
    }
    if (ready()) return true;
    if (done_ || !attached_) return false;
    if (CheckDeadline()) return ready();
    int slice = 1000;
    if (waitMs >= 0) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      if (elapsed >= waitMs) return false;
      slice = std::min<int>(slice, static_cast<int>(waitMs - elapsed));
    }
    Curl()->multi_poll(multi_, nullptr, 0, slice, nullptr);
  }
}

bool CHttpRequest::DriveUntilSent(int waitMs) {
  // A known status also ends the wait, because the service may answer before the piece is gone.
  // Even then the result is true only if the piece was sent.
  return Drive([this] { return PieceSent() || StatusKnown(); }, waitMs) && PieceSent();
}

bool CHttpRequest::DriveUntilStatus(int waitMs) {
  return Drive([this] { return StatusKnown(); }, waitMs);
}

bool CHttpRequest::DriveUntilAnswer(int waitMs) {
  // This also returns true when the transfer finished with nothing held; callers tell the two
  // apart with Held and the done state.
  return Drive([this] { return Held() > 0 || done_; }, waitMs);
}

bool CHttpRequest::DriveUntilDone(int waitMs) {
  return Drive([this] { return done_; }, waitMs);
}

// A deadline of zero or below means none. Worked example for the allowance: 30 seconds with 655360
// bytes moved gives 30 + 655360 / 65536 = 40 seconds.
bool CHttpRequest::CheckDeadline() {
  if (deadlineSeconds_ <= 0 || done_) return false;
  const auto allowed = std::chrono::seconds(deadlineSeconds_) +
                       std::chrono::seconds(static_cast<long long>(moved_ / kBytesPerSecondAllowed));
  if (std::chrono::steady_clock::now() - started_ < allowed) return false;
  Detach();
  done_ = true;
  timedOut_ = true;
  result_ = CURLE_OPERATION_TIMEDOUT;
  std::snprintf(errorText_, sizeof errorText_, "no complete answer within %lld seconds",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(allowed).count()));
  return true;
}

// All queued messages are read. Only a DONE for this request's easy handle counts; messages for
// other handles on the shared multi handle are consumed here and ignored.
void CHttpRequest::Collect() {
  int left = 0;
  while (CURLMsg* msg = Curl()->multi_info_read(multi_, &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) {
      done_ = true;
      result_ = msg->data.result;
    }
  }
}

// Before any response arrives, the code of the proxy's CONNECT answer is used, for example 407,
// and otherwise 0.
long CHttpRequest::Status() const {
  if (!easy_) return 0;
  long code = 0;
  Curl()->easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
  if (code == 0) Curl()->easy_getinfo(easy_, CURLINFO_HTTP_CONNECTCODE, &code);
  return code;
}

// The value is -1 when there is no handle or the length is unknown.
long long CHttpRequest::AnswerLength() const {
  curl_off_t length = -1;
  if (easy_) Curl()->easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  return length;
}

// A failed sink outranks libcurl's own error. libcurl's detailed text is preferred over the
// generic strerror of the result code.
std::string CHttpRequest::ErrorText() const {
  if (sinkFailed_) return "The answer could not be stored.";
  const std::string raw = errorText_[0] ? std::string(errorText_) : std::string(Curl()->easy_strerror(result_));
  // What went wrong in words, with where to look: the address comes from the setting Host, the
  // protocol from SSL.
  const std::string& server = connection_->Server();
  // A port is added only when the server name lacks one; for example, host with port 443 becomes
  // host:443.
  const std::string where = server.find(':') != std::string::npos ? server : server + ":" + std::to_string(connection_->Port());
  const std::string check = "; check 'vlr config get Host'";
  switch (result_) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "cannot reach " + where + " (setting Host): the name is not known" + check;
    case CURLE_COULDNT_CONNECT:
      return "cannot reach " + where + " (setting Host): nothing answers there (" + raw + ")" + check;
    case CURLE_SSL_CONNECT_ERROR:
      if (raw.find("wrong version number") != std::string::npos || raw.find("packet length too long") != std::string::npos)
        return where + " does not speak TLS, yet the setting SSL asks for it: a plain HTTP service? ('vlr config set SSL 0')";
      return "the TLS handshake with " + where + " failed: " + raw;
    case CURLE_PEER_FAILED_VERIFICATION:
      return "the TLS certificate of " + where + " is not trusted: " + raw +
             " (SSL_CERT_FILE names a certificate to trust)";
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
      if (!connection_->IsSecure())
        return where + " did not answer in plain HTTP: a TLS service? ('vlr config set SSL 1'): " + raw;
      return raw;
    default:
      return raw;
  }
}

// The value is -1 without a handle.
long CHttpRequest::NewConnections() const {
  long count = -1;
  if (easy_) Curl()->easy_getinfo(easy_, CURLINFO_NUM_CONNECTS, &count);
  return count;
}

// Counted as libcurl takes the body, not asked of libcurl: a reused connection that died makes
// libcurl start the request afresh (it cannot rewind our body, so that attempt fails), and its
// own count starts from zero again though the body went out on the dead connection.
bool CHttpRequest::BodyWentOut() const { return bodyTaken_ >= static_cast<unsigned long long>(bodySize_); }

// Bytes come first from the offered piece, then from source_. With neither, the upload pauses
// until Offer or Unpause. Both paths count toward moved_ for the deadline and bodyTaken_ for
// BodyWentOut.
std::size_t CHttpRequest::OnRead(char* buffer, std::size_t size, std::size_t count, void* self) {
  auto* r = static_cast<CHttpRequest*>(self);
  const std::size_t capacity = size * count;
  if (r->sendPos_ < r->pending_.size()) {
    const std::size_t n = std::min(capacity, r->pending_.size() - r->sendPos_);
    std::memcpy(buffer, r->pending_.data() + r->sendPos_, n);
    r->sendPos_ += n;
    r->moved_ += n;
    r->bodyTaken_ += n;
    return n;
  }
  if (r->source_) {
    const std::size_t n = r->source_(buffer, capacity);
    r->moved_ += n;
    r->bodyTaken_ += n;
    return n;
  }
  return CURL_READFUNC_PAUSE;
}

// When the sink refuses bytes, returning 0 makes libcurl abort the transfer with a write error.
// Without a sink, each chunk is held until Held reaches 4096, so the buffer can exceed that by one
// chunk (4000 held plus a 16 KiB chunk is accepted). A paused chunk is delivered again by libcurl
// later.
std::size_t CHttpRequest::OnWrite(char* bytes, std::size_t size, std::size_t count, void* self) {
  auto* r = static_cast<CHttpRequest*>(self);
  const std::size_t length = size * count;
  r->bodyStarted_ = true;
  if (r->sink_) {
    if (!r->sink_(bytes, length)) {
      r->sinkFailed_ = true;
      return 0;
    }
  } else {
    if (r->Held() >= kHoldLimit) return CURL_WRITEFUNC_PAUSE;
    r->received_.append(bytes, length);
  }
  r->moved_ += length;
  return length;
}

// The header name is matched case-insensitively and leading spaces are skipped. The first word of
// the value maps to a scheme bit, and an unknown scheme adds CURLAUTH_ANY. Returning the full
// length lets libcurl carry on.
std::size_t CHttpRequest::OnHeader(char* bytes, std::size_t size, std::size_t count, void* self) {
  auto* r = static_cast<CHttpRequest*>(self);
  const std::size_t length = size * count;
  std::string_view line(bytes, length);
  constexpr std::string_view kName = "proxy-authenticate:";
  // A line no longer than the name itself carries no scheme and is ignored.
  if (line.size() > kName.size()) {
    std::string head(line.substr(0, kName.size()));
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (head == kName) {
      std::string_view value = line.substr(kName.size());
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      auto starts = [&](std::string_view scheme) {
        if (value.size() < scheme.size()) return false;
        for (std::size_t i = 0; i < scheme.size(); ++i)
          if (std::tolower(static_cast<unsigned char>(value[i])) != scheme[i]) return false;
        return true;
      };
      if (starts("basic")) r->proxySchemes_ |= CURLAUTH_BASIC;
      else if (starts("digest")) r->proxySchemes_ |= CURLAUTH_DIGEST;
      else if (starts("ntlm")) r->proxySchemes_ |= CURLAUTH_NTLM;
      else if (starts("negotiate")) r->proxySchemes_ |= CURLAUTH_NEGOTIATE;
      else r->proxySchemes_ |= CURLAUTH_ANY;
    }
  }
  return length;
}
