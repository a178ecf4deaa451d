#include "foundation/filewriter.h"

#include <unistd.h>

#include <cerrno>

CBackgroundWriter::CBackgroundWriter(int fd) : fd_(fd) {
  // Left unfilled: a small file touches only the pages it uses.
  buffers_[0].reset(new unsigned char[kCapacity]);
  buffers_[1].reset(new unsigned char[kCapacity]);
  thread_ = std::thread([this] { Run(); });
}

CBackgroundWriter::~CBackgroundWriter() {
  Stop();
  if (fd_ >= 0) ::close(fd_);
}

void CBackgroundWriter::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [this] { return pending_ != nullptr || stopping_; });
    if (!pending_) return;
    const unsigned char* bytes = pending_;
    std::size_t left = pendingSize_;
    hold.unlock();
    int failed = 0;
    while (left > 0 && !failed) {
      const ssize_t n = ::write(fd_, bytes, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) failed = n < 0 ? errno : EIO;
      else {
        bytes += n;
        left -= static_cast<std::size_t>(n);
      }
    }
    hold.lock();
    if (failed && !error_) error_ = failed;
    pending_ = nullptr;
    changed_.notify_all();
  }
}

bool CBackgroundWriter::Submit(std::size_t size) {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return pending_ == nullptr; });  // the other buffer is written
  if (error_) return false;
  if (size > 0) {
    pending_ = buffers_[current_].get();
    pendingSize_ = size;
    current_ ^= 1;
    changed_.notify_all();
  }
  return true;
}

void CBackgroundWriter::Stop() {
  {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return pending_ == nullptr; });
    stopping_ = true;
    changed_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

bool CBackgroundWriter::Close() {
  Stop();
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  return closed && error_ == 0;
}
