#include "unpack/worker.h"

#include <chrono>
#include <thread>

#include "host/host.h"

namespace mekzo {
namespace {

// How long either side looks for the other before it sleeps. A sleeping core can take
// long to wake, and a woken thread tends to be moved to the core of the one that woke
// it, where the two no longer run side by side: while files are extracted neither side
// waits longer than this between jobs, so neither sleeps.
constexpr auto kAwakeTime = std::chrono::milliseconds(2);

}  // namespace

Worker::~Worker() {
  if (!thread_.Started()) return;
  Wait();
  stop_.store(true);
  Notify();
  thread_.Join();
}

template <class Ready>
void Worker::Await(Ready ready) {
  if (ready()) return;
  const auto until = std::chrono::steady_clock::now() + kAwakeTime;
  do {
    for (int i = 0; i < 16; ++i) {
      std::this_thread::yield();
      if (ready()) return;
    }
  } while (std::chrono::steady_clock::now() < until);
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

void Worker::Prepare() {
  if (tried_) return;
  tried_ = true;
  thread_.Start([this] { Run(); });
}

bool Worker::Start(std::function<void()> job) {
  Prepare();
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
