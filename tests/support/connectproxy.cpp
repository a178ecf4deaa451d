/*
 * Runs a CONNECT proxy on loopback for tests. The constructor binds an ephemeral port and starts
 * an acceptor thread, and the acceptor starts one worker thread per client, each running Serve.
 * Serve reads request heads, answers 407 until Proxy-Authorization equals expected_, opens the
 * upstream socket, and then Pump copies bytes both ways until either side closes, a send fails or
 * 30 s pass in silence. lock_ guards open_, workers_ and seen_, which the acceptor, the workers
 * and callers of Connects all share. The destructor ends accepting first and then shuts down every
 * open socket, so blocked workers return and can be joined.
 */
#include "tests/support/connectproxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace vlrtest {
namespace {

// Standard base64 with '=' padding. For example, "ab" gives v = 0x616200, whose 6-bit groups 24,
// 22, 8 map to "YWI", and the missing third byte adds one '=', so the result is "YWI=".
std::string Base64(const std::string& in) {
  static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// send may take fewer bytes than asked, so it loops on the remainder. MSG_NOSIGNAL turns a closed
// peer into an error return instead of SIGPIPE, and a return of zero or less counts as failure.
bool SendAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    n -= static_cast<std::size_t>(sent);
  }
  return true;
}

// Reads one request head (up to the blank line); false when the peer goes first.
bool ReadHead(int fd, std::string& head) {
  head.clear();
  char c;
  // Bytes are read one at a time so that nothing past the blank line is taken from the socket;
  // tunnel bytes that follow the head stay there for Pump. A head longer than 64 KiB counts as
  // failure.
  while (head.size() < 65536) {
    if (::recv(fd, &c, 1, 0) != 1) return false;
    head += c;
    if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) return true;
  }
  return false;
}

// Skips the request line and splits the rest at CRLF. Each header name is lowercased before it is
// compared, and the value loses its leading spaces. The final empty line has no colon, so scanning
// ends with an empty result.
std::string HeaderValue(const std::string& head, const std::string& lowerName) {
  std::size_t at = head.find("\r\n");
  while (at != std::string::npos && at + 2 < head.size()) {
    const std::size_t end = head.find("\r\n", at + 2);
    const std::string line = head.substr(at + 2, end - at - 2);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (name == lowerName) return line.substr(line.find_first_not_of(' ', colon + 1));
    }
    at = end;
  }
  return {};
}

// Takes the target as "host:port", split at the last colon. Only IPv4 literals are accepted, plus
// "localhost", which maps to 127.0.0.1. A host that does not parse or a refused connect gives -1.
int ConnectTo(const std::string& target) {
  const std::size_t colon = target.rfind(':');
  if (colon == std::string::npos) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::stoi(target.substr(colon + 1))));
  std::string host = target.substr(0, colon);
  if (host == "localhost") host = "127.0.0.1";
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return -1;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void Pump(int a, int b) {
  char buffer[65536];
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  for (;;) {
    // Thirty seconds with no traffic, or a poll error, ends the tunnel.
    if (::poll(fds, 2, 30000) <= 0) return;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR also lead to recv, whose zero or negative result ends the pump, so a
      // hang-up on either side stops both directions.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (n <= 0 || !SendAll(fds[1 - i].fd, buffer, static_cast<std::size_t>(n))) return;
    }
  }
}

}  // namespace

ConnectProxy::ConnectProxy(std::string user, std::string password) {
  // Precomputed once: with user "u" and password "p" it holds "Basic dTpw". With an empty user it
  // stays empty, and no check is made.
  if (!user.empty()) expected_ = "Basic " + Base64(user + ":" + password);
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Binding port 0 lets the kernel pick a free port, and getsockname reads back the port it chose.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("the test proxy cannot listen");
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

ConnectProxy::~ConnectProxy() {
  // Order matters here. Shutting down the listener makes accept4 fail, so Accept returns and can
  // be joined before workers_ is read without the lock. Shutting down the open sockets wakes
  // workers blocked in recv or poll. The sockets are not closed here: each worker closes its own.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  for (std::thread& worker : workers_) worker.join();
}

// Returns a copy taken under the lock, so it may be called while workers are still recording.
std::vector<ConnectProxy::Seen> ConnectProxy::Connects() {
  std::lock_guard<std::mutex> guard(lock_);
  return seen_;
}

void ConnectProxy::Accept() {
  while (!stopping_) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    std::lock_guard<std::mutex> guard(lock_);
    // The socket and its worker are registered under the lock, so the destructor's shutdown pass
    // covers every client that was accepted.
    open_.push_back(client);
    workers_.emplace_back([this, client] { Serve(client); });
  }
}

void ConnectProxy::Serve(int client) {
  std::string head;
  // A client may try again on the same connection after a 407.
  while (ReadHead(client, head)) {
    Seen seen;
    // Any method other than CONNECT gets 501, and the connection ends.
    if (head.rfind("CONNECT ", 0) != 0) {
      const char* refusal = "HTTP/1.1 501 Not Implemented\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      SendAll(client, refusal, std::strlen(refusal));
      break;
    }
    seen.target = head.substr(8, head.find(' ', 8) - 8);
    seen.authorization = HeaderValue(head, "proxy-authorization");
    // A rejected attempt is recorded with tunnelled false. The loop then reads the client's next
    // head on the same connection.
    if (!expected_.empty() && seen.authorization != expected_) {
      {
        std::lock_guard<std::mutex> guard(lock_);
        seen_.push_back(seen);
      }
      const char* challenge =
          "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"test proxy\"\r\n"
          "Content-Length: 0\r\n\r\n";
      if (!SendAll(client, challenge, std::strlen(challenge))) break;
      continue;
    }
    const int upstream = ConnectTo(seen.target);
    // A CONNECT is recorded whether or not the upstream connect succeeded, so tests can see failed
    // tunnels too.
    seen.tunnelled = upstream >= 0;
    {
      std::lock_guard<std::mutex> guard(lock_);
      seen_.push_back(seen);
      if (upstream >= 0) open_.push_back(upstream);
    }
    if (upstream < 0) {
      const char* failure = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      SendAll(client, failure, std::strlen(failure));
      break;
    }
    const char* established = "HTTP/1.1 200 Connection established\r\n\r\n";
    // The tunnel runs only if the 200 reply went out in full. After the tunnel ends, the
    // connection is not reused.
    if (SendAll(client, established, std::strlen(established))) Pump(client, upstream);
    Close(upstream);
    break;
  }
  Close(client);
}

// The descriptor leaves open_ under the lock before it is closed, so the destructor never shuts
// down a number that the system may already have handed out again.
void ConnectProxy::Close(int fd) {
  std::lock_guard<std::mutex> guard(lock_);
  std::erase(open_, fd);
  ::close(fd);
}

}  // namespace vlrtest
