// A thread that runs one job at a time beside the caller. Extraction hands it the writes
// of the output.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "host/host.h"

namespace mekzo {

class Worker {
 public:
  Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker();

  // Runs `job` on the thread, after the job before it has ended (the caller waits for
  // that first). The thread is started with the first job. Returns false, running
  // nothing, when this process has a single core or the thread has not begun to run
  // yet: the caller then does the job itself.
  bool Start(std::function<void()> job);
  // Whether every job runs on the caller's thread for good: the process has a single core,
  // or no thread was to be had. Tries for the thread when no job has yet.
  bool Alone();
  // Returns once the job started last has ended.
  void Wait();
  // Whether a job is still running.
  bool Busy() const { return busy_.load(); }

 private:
  void Run();
  void TryForThread();
  // Returns once `ready()` holds: spinning for a while, then asleep until Notify.
  template <class Ready>
  void Await(Ready ready);
  void Notify();

  HelperThread thread_;
  bool tried_ = false;  // the thread was tried for
  // The job belongs to the thread while busy_ is set, to the caller otherwise.
  std::atomic<bool> busy_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};  // the thread has begun to look for jobs
  std::atomic<int> sleepers_{0};
  std::mutex mutex_;  // for sleeping only
  std::condition_variable wake_;
  std::function<void()> job_;
};

}  // namespace mekzo
