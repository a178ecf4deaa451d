#pragma once
// A second thread that runs one job at a time while its owner goes on with other work (the
// service answering the next request while the last answer is written to the mailbox). The
// thread starts with the first job and is kept for the next ones: a job costs a wake-up, not a
// new thread.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class CWorker {
 public:
  CWorker() = default;
  // Waits for the job under way.
  ~CWorker();
  CWorker(const CWorker&) = delete;
  CWorker& operator=(const CWorker&) = delete;

  // Runs `job` on the worker's thread, after the job before it has ended.
  void Post(std::function<void()> job);
  // Returns once the job posted last has ended (at once when there is none).
  void Wait();

 private:
  void Run();

  std::mutex lock_;
  std::condition_variable changed_;
  std::function<void()> job_;
  bool busy_ = false, quit_ = false;
  std::thread thread_;
};
