// The unpacker's spinner: one mark per block of output that reached its place, shown on a
// terminal only (ConsoleSpinner).
#pragma once

#include <cstddef>
#include <span>

#include "host/host.h"

namespace mekzo {

// The spinner goes on where the previous file left it.
struct Spinner {
  int index = 3;
};

inline void AdvanceSpinner(Spinner& spinner) {
  spinner.index = (spinner.index + 1) % 6;
  ConsoleSpinner(".oOOo."[spinner.index]);
}

// The marks of the blocks, ending at `ends` in the bytes of one write, that reached the
// file in whole when `written` of those bytes did.
template <class End>
void ShowMarks(Spinner& spinner, std::span<const End> ends, std::size_t written) {
  for (const End end : ends) {
    if (end > written) break;
    AdvanceSpinner(spinner);
  }
}

}  // namespace mekzo
