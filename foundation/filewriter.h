#pragma once
// A file written by a second thread, so that the system's copy of the bytes overlaps the work
// that makes them (a signed PDF decoded while its answer arrives). Two buffers take turns: one
// is filled while the other is written.
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

class CBackgroundWriter {
 public:
  static constexpr std::size_t kCapacity = 1 << 20;

  // Takes the open descriptor; it is closed by Close or with the writer.
  explicit CBackgroundWriter(int fd);
  ~CBackgroundWriter();
  CBackgroundWriter(const CBackgroundWriter&) = delete;
  CBackgroundWriter& operator=(const CBackgroundWriter&) = delete;

  // Sets aside `size` bytes of disk for the file (a hint: the file's length stays what is
  // written, and what was set aside beyond it is given back on Close). The system then finds
  // the file's blocks once instead of page by page. Nothing is set aside beyond half the free
  // space.
  void Reserve(long long size);

  // The buffer to fill next (kCapacity bytes).
  unsigned char* Buffer() { return buffers_[current_].get(); }
  // Hands the first `size` bytes of Buffer() over to be written; the next Buffer() is the other
  // one, once its own writing is done. False once a write failed (Error() says why).
  bool Submit(std::size_t size);
  // Waits for every write, then closes the file: false when a write or the close failed.
  bool Close();
  int Error() const { return error_; }

 private:
  void Run();
  void Stop();

  int fd_;
  bool reserved_ = false;
  long long written_ = 0;  // by the writer thread; read once it has stopped
  std::unique_ptr<unsigned char[]> buffers_[2];
  int current_ = 0;
  std::mutex lock_;
  std::condition_variable changed_;
  const unsigned char* pending_ = nullptr;  // handed over, not yet written
  std::size_t pendingSize_ = 0;
  bool stopping_ = false;
  int error_ = 0;
  std::thread thread_;
};
