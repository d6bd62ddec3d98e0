// A helper thread on a core of its own.
#include <pthread.h>
#include <sched.h>

#include <cstddef>
#include <memory>
#include <type_traits>

#include "host/host.h"
#include "host/signals.h"

namespace mekzo {
namespace {

static_assert(std::is_same_v<pthread_t, unsigned long>, "the handle is kept as it is");

constexpr std::size_t kHelperStack = std::size_t{1} << 20;

void* RunWork(void* arg) {
  const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(arg));
  (*work)();
  return nullptr;
}

}  // namespace

unsigned UsableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  const int count = CPU_COUNT(&cores);
  return count > 1 ? static_cast<unsigned>(count) : 1;
}

HelperThread::~HelperThread() { Join(); }

bool HelperThread::Start(std::function<void()> work) {
  if (started_) return false;
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return false;
  const int here = sched_getcpu();
  if (here >= 0 && here < CPU_SETSIZE) CPU_CLR(here, &cores);
  if (CPU_COUNT(&cores) == 0) return false;

  auto* arg = new std::function<void()>(std::move(work));
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    delete arg;
    return false;
  }
  pthread_t thread;
  // A helper's work needs little stack; a small one is quicker to set up. Should the
  // system refuse it, the default stays.
  pthread_attr_setstacksize(&attr, kHelperStack);
  // The cores are set before the thread exists; should the system refuse them, it merely
  // runs where the scheduler puts it.
  int failed = pthread_attr_setaffinity_np(&attr, sizeof cores, &cores);
  // The helper starts with the ending signals blocked, so that the program's own thread
  // is the one that takes them.
  const host_detail::EndingSignalsBlocked blocked;
  if (failed == 0) failed = pthread_create(&thread, &attr, RunWork, arg);
  if (failed != 0) failed = pthread_create(&thread, nullptr, RunWork, arg);
  pthread_attr_destroy(&attr);
  if (failed != 0) {
    delete arg;  // no thread to be had: the caller works alone
    return false;
  }
  handle_ = thread;
  started_ = true;
  return true;
}

void HelperThread::Join() {
  if (!started_) return;
  pthread_join(static_cast<pthread_t>(handle_), nullptr);
  started_ = false;
}

}  // namespace mekzo
