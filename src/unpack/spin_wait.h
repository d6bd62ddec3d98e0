// How the unpacker's threads wait for one another: first looking again and again for a
// while, giving way between looks, and only then asleep. A sleeping thread can take long
// to wake, on a core that sleeps too, and a woken thread tends to be moved to the core of
// the one that woke it, where the two no longer run side by side: while files are
// extracted, neither side waits long enough between them to fall asleep.
#pragma once

#include <chrono>
#include <thread>

namespace mekzo {

inline constexpr auto kAwakeTime = std::chrono::milliseconds(2);

// Looks whether `ready()` holds for up to kAwakeTime; returns whether it came to hold.
template <class Ready>
bool SpinUntil(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + kAwakeTime;
  do {
    for (int i = 0; i < 16; ++i) {
      if (ready()) return true;
      std::this_thread::yield();
    }
  } while (std::chrono::steady_clock::now() < until);
  return ready();
}

}  // namespace mekzo
