// A helper thread on a core of its own.
#include <pthread.h>
#include <sched.h>

#include <system_error>

#include "host/host.h"

namespace mekzo {

bool StartThreadBeside(std::thread& thread, std::function<void()> work) {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return false;
  const int here = sched_getcpu();
  if (here >= 0 && here < CPU_SETSIZE) CPU_CLR(here, &cores);
  if (CPU_COUNT(&cores) == 0) return false;
  try {
    thread = std::thread([cores, work = std::move(work)] {
      // The thread keeps away from the caller's core from its first step; should the
      // system refuse, it merely runs where the scheduler puts it.
      pthread_setaffinity_np(pthread_self(), sizeof cores, &cores);
      work();
    });
  } catch (const std::system_error&) {
    return false;  // no thread to be had: the caller works alone
  }
  return true;
}

}  // namespace mekzo
