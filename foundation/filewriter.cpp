#include "foundation/filewriter.h"

#include <fcntl.h>
#include <sys/statvfs.h>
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

void CBackgroundWriter::Reserve(long long size) {
  // A size the disk takes easily only: an announced length is the sender's word, and a false one
  // must not fill the disk while the bytes come. Where the file system cannot reserve, the
  // writes find the blocks as they go.
  struct statvfs disk {};
  if (size <= 0 || ::fstatvfs(fd_, &disk) != 0 ||
      static_cast<unsigned long long>(size) > disk.f_bavail * static_cast<unsigned long long>(disk.f_frsize) / 2)
    return;
  if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, size) == 0) reserved_ = true;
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
        written_ += n;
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
  // A truncation to the length gives back the blocks set aside beyond it.
  const bool trimmed = !reserved_ || ::ftruncate(fd_, written_) == 0;
  if (!trimmed && !error_) error_ = errno;
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  return trimmed && closed && error_ == 0;
}
