/*
 * Runs the mail client at VLR_MAIL as a child process with the given arguments, its standard
 * output sent through a pipe whose read end the test keeps non-blocking. WaitFor polls that pipe,
 * appending what arrives to seen_, until a text appears or the time runs out, turning the test's
 * own event loop between reads. The destructor ends the child with SIGTERM, waits for it and
 * closes the pipe.
 */
#pragma once
// Another person's mail client, in its own process as the real one runs beside the tester's:
// started with script options, its output read as it comes. Needs VLR_MAIL.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace mailtest {

class OtherMailClient {
 public:
  explicit OtherMailClient(const std::vector<std::string>& args) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      std::vector<char*> argv{const_cast<char*>(VLR_MAIL)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(VLR_MAIL, argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
    ::fcntl(out_, F_SETFL, O_NONBLOCK);
  }
  ~OtherMailClient() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  bool WaitFor(const std::string& text, int seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      char buffer[512];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n > 0) seen_.append(buffer, static_cast<std::size_t>(n));
      // The search covers all output seen so far, so a text split across two reads, or one already
      // read during an earlier call, still matches.
      if (seen_.find(text) != std::string::npos) return true;
      QApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  const std::string& Seen() const { return seen_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string seen_;
};

}  // namespace mailtest
