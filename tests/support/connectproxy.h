#pragma once
// A small HTTPS proxy on loopback for tests: it answers CONNECT, asks for Basic proxy
// credentials when it has some to check (407 with Proxy-Authenticate until a CONNECT carries
// the right ones), then tunnels bytes both ways. Plain-HTTP proxying is not its job.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vlrtest {

class ConnectProxy {
 public:
  // With an empty user every CONNECT is tunnelled.
  ConnectProxy(std::string user = {}, std::string password = {});
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  int Port() const { return port_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // What each CONNECT carried: its target and its Proxy-Authorization header (empty without).
  struct Seen {
    std::string target, authorization;
    bool tunnelled = false;
  };
  std::vector<Seen> Connects();

 private:
  void Accept();
  void Serve(int client);
  void Close(int fd);

  std::string expected_;  // "Basic <base64 of user:password>", empty: none asked
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex lock_;
  std::vector<std::thread> workers_;
  std::vector<int> open_;
  std::vector<Seen> seen_;
};

}  // namespace vlrtest
