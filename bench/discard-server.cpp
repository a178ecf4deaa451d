// A service stand-in for benchmarks that costs next to nothing: it reads each request's body
// and throws it away, so that what a client spends on its own side shows. It answers a login
// (a path with "Credential") with the account of --email, and anything else with an envelope
// id, over kept-alive HTTP/1.1 on 127.0.0.1. The first line it prints is its port.
// With --answer FILE it answers everything but a login with that file, sent as it lies on disk
// (sendfile): a server that costs nothing to answer a download, the floor a client is held to.
//
//   discard-server --email ann@example.com [--answer FILE]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string email = "bench@example.com";
const char* answerFile = nullptr;

std::string Envelope(const std::string& body) {
  return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>" + body +
         "</soap:Body></soap:Envelope>";
}

std::string LoginAnswer() {
  return Envelope("<LoginResponse><LoginResult><Success>true</Success><Accounts><Account><AccountID>4242</AccountID>"
                  "<AccountName>Bench</AccountName><Email>" + email + "</Email><UserID>u-bench</UserID></Account>"
                  "</Accounts></LoginResult></LoginResponse>");
}

std::string SendAnswer() {
  return Envelope("<CreateAndSendEnvelopeResponse><CreateAndSendEnvelopeResult><EnvelopeID>"
                  "00000000-0000-4000-8000-000000000000</EnvelopeID></CreateAndSendEnvelopeResult>"
                  "</CreateAndSendEnvelopeResponse>");
}

class Connection {
 public:
  explicit Connection(int fd) : fd_(fd), buffer_(1 << 20) {}
  ~Connection() { ::close(fd_); }

  void Serve() {
    std::string head;
    while (ReadHead(head)) {
      const bool chunked = Header(head, "transfer-encoding").find("chunked") != std::string::npos;
      if (!(chunked ? DiscardChunked() : Discard(std::strtoull(Header(head, "content-length").c_str(), nullptr, 10))))
        return;
      const bool login = head.find("Credential") != std::string::npos;
      if (!login && answerFile) {
        if (!SendFile()) return;
        continue;
      }
      const std::string body = login ? LoginAnswer() : SendAnswer();
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body;
      if (::send(fd_, answer.data(), answer.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(answer.size())) return;
    }
  }

 private:
  bool SendFile() {
    const int file = ::open(answerFile, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (file < 0 || ::fstat(file, &st) != 0) return false;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                             std::to_string(st.st_size) + "\r\n\r\n";
    bool ok = ::send(fd_, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
    off_t offset = 0;
    while (ok && offset < st.st_size) ok = ::sendfile(fd_, file, &offset, static_cast<std::size_t>(st.st_size - offset)) > 0;
    ::close(file);
    return ok;
  }

  // Refills the buffer when it is used up; false at the end of the connection.
  bool Fill() {
    if (pos_ < end_) return true;
    const ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
    if (n <= 0) return false;
    pos_ = 0;
    end_ = static_cast<std::size_t>(n);
    return true;
  }

  bool ReadHead(std::string& head) {
    head.clear();
    while (head.size() < 65536) {
      if (!Fill()) return false;
      head += buffer_[pos_++];
      if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) return true;
    }
    return false;
  }

  bool ReadLine(std::string& line) {
    line.clear();
    while (line.size() < 1024) {
      if (!Fill()) return false;
      const char c = buffer_[pos_++];
      if (c == '\n') return true;
      if (c != '\r') line += c;
    }
    return false;
  }

  bool Discard(unsigned long long bytes) {
    while (bytes > 0) {
      if (!Fill()) return false;
      const std::size_t n = static_cast<std::size_t>(std::min<unsigned long long>(bytes, end_ - pos_));
      pos_ += n;
      bytes -= n;
    }
    return true;
  }

  bool DiscardChunked() {
    std::string line;
    for (;;) {
      if (!ReadLine(line)) return false;
      const unsigned long long size = std::strtoull(line.c_str(), nullptr, 16);
      if (size == 0) return ReadLine(line);  // the empty line after the last chunk
      if (!Discard(size) || !ReadLine(line)) return false;
    }
  }

  static std::string Header(const std::string& head, const std::string& lowerName) {
    std::string lower = head;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t at = lower.find("\r\n" + lowerName + ":");
    if (at == std::string::npos) return {};
    const std::size_t start = at + 3 + lowerName.size();
    return lower.substr(start, lower.find("\r\n", start) - start);
  }

  int fd_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0, end_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--email") == 0) email = argv[i + 1];
    if (std::strcmp(argv[i], "--answer") == 0) answerFile = argv[i + 1];
  }
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("discard-server");
    return 1;
  }
  std::printf("%d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  for (;;) {
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    std::thread([client] { Connection(client).Serve(); }).detach();
  }
}
