// The reason of the last file service that failed, kept for the one line that standard
// error adds beside the program's own message ("mekzo: PATH: REASON").
#pragma once

#include <string>

namespace mekzo::host_detail {

// Refusals of this layer that no system call gave a code for.
inline constexpr int kNotRegularFile = -1;
inline constexpr int kReadOnlyFile = -2;
inline constexpr int kNoHostPath = -3;

// Notes `error` (an errno value or one of the refusals above) as the latest failure; any
// thread may note one (the writer of the unpacker's output runs on its own).
void NoteFailure(int error);
// The text of the latest failure, and forgets it; empty when none was noted.
std::string TakeFailure();

}  // namespace mekzo::host_detail
