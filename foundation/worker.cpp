/*
 * Runs posted jobs one at a time on a thread that the first Post starts. busy_, guarded by lock_,
 * is the handshake: Post waits until it is false and then sets it, and Run clears it after each
 * job. The destructor sets quit_ and joins, and a pending job still runs first because Run checks
 * busy_ before quit_.
 */
#include "foundation/worker.h"

CWorker::~CWorker() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void CWorker::Post(std::function<void()> job) {
  std::unique_lock<std::mutex> guard(lock_);
  changed_.wait(guard, [this] { return !busy_; });
  job_ = std::move(job);
  busy_ = true;
  if (!thread_.joinable()) thread_ = std::thread(&CWorker::Run, this);
  guard.unlock();
  changed_.notify_all();
}

void CWorker::Wait() {
  std::unique_lock<std::mutex> guard(lock_);
  changed_.wait(guard, [this] { return !busy_; });
}

void CWorker::Run() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    changed_.wait(guard, [this] { return busy_ || quit_; });
    if (busy_) {
      std::function<void()> job = std::move(job_);
      guard.unlock();
      job();
      job = nullptr;  // what the job held goes before its end is told
      guard.lock();
      busy_ = false;
      changed_.notify_all();
    } else if (quit_) {
      return;
    }
  }
}
