// Writes an extracted file's data on a thread of its own: the decoder fills the next
// buffer while the last one goes to the disk, and on a machine with a second core the
// time of the writes, a large part of extracting, is off the decoder's path.
#pragma once

#include <span>

#include "host/host.h"
#include "pack/checksum.h"
#include "unpack/worker.h"

namespace mekzo {

// One write at a time: StartWrite hands over a buffer, WaitForWrite returns once it is
// written. The buffer, the file and the checksum belong to the writer until then. With a
// single core StartWrite writes at once.
struct BackgroundWriter {
  Worker worker;
  bool ok = true;  // the last write succeeded
};

// Adds `bytes` to `checksum` and writes them to `file`, in the background.
void StartWrite(BackgroundWriter& w, HostFile& file, Checksum32& checksum, std::span<const std::uint8_t> bytes);
// Waits for the write started last; false when it failed (told once). True when none
// was started since the last wait.
bool WaitForWrite(BackgroundWriter& w);

}  // namespace mekzo
