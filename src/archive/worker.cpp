#include "archive/worker.h"

#include "archive/spin_wait.h"

namespace mekzo {

Worker::~Worker() {
  if (!thread_.Started()) return;
  Wait();
  stop_.store(true);
  Notify();
  thread_.Join();
}

template <class Ready>
void Worker::Await(Ready ready) {
  if (SpinUntil(ready)) return;
  // Counted as a sleeper before the last look, so a Notify after that look finds it.
  std::unique_lock lock(mutex_);
  sleepers_.fetch_add(1);
  wake_.wait(lock, ready);
  sleepers_.fetch_sub(1);
}

void Worker::Notify() {
  if (sleepers_.load() == 0) return;
  std::lock_guard lock(mutex_);
  wake_.notify_all();
}

void Worker::TryForThread() {
  if (tried_) return;
  tried_ = true;
  thread_.Start([this] { Run(); });
}

bool Worker::Alone() {
  TryForThread();
  return !thread_.Started();
}

bool Worker::Start(std::function<void()> job) {
  TryForThread();
  if (!running_.load()) return false;
  Wait();
  job_ = std::move(job);
  busy_.store(true);
  Notify();
  return true;
}

void Worker::Wait() {
  Await([this] { return !busy_.load(); });
}

void Worker::Run() {
  running_.store(true);
  for (;;) {
    Await([this] { return busy_.load() || stop_.load(); });
    if (!busy_.load()) return;
    job_();
    job_ = nullptr;
    busy_.store(false);
    Notify();
  }
}

}  // namespace mekzo
