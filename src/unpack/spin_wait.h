// How the unpacker's threads wait for one another: first looking again and again for a
// short while, and then asleep. A sleeping thread can take long to wake, on a core that
// sleeps too, and most waits between files are shorter than that. The looks make no
// system call: on a loaded machine a thread that gives way again and again only takes
// the others' time, so a longer wait is slept.
#pragma once

#include <chrono>

namespace mekzo {

inline constexpr auto kAwakeTime = std::chrono::microseconds(50);

// Tells the core that this is a wait loop (the sibling thread of the core gets its time).
inline void PauseLooking() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Looks whether `ready()` holds for up to kAwakeTime; returns whether it came to hold.
template <class Ready>
bool SpinUntil(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + kAwakeTime;
  do {
    for (int i = 0; i < 32; ++i) {
      if (ready()) return true;
      PauseLooking();
    }
  } while (std::chrono::steady_clock::now() < until);
  return ready();
}

}  // namespace mekzo
