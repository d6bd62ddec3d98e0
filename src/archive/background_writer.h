// Writes an extracted file's data on a thread of its own: the decoder goes on while the
// bytes before go to the disk, and on a machine with a second core the time of the
// writes, a large part of extracting, is off the decoder's path.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "archive/worker.h"
#include "format/checksum.h"
#include "host/host.h"

namespace mekzo {

// One write at a time: StartWrite hands over the bytes, WaitForWrite returns once they
// are written. The bytes, the file and the checksum belong to the writer until then.
// With a single core StartWrite writes at once.
struct BackgroundWriter {
  Worker worker;
  std::size_t asked = 0;    // bytes of the last write
  std::size_t written = 0;  // of those, the bytes that reached the file
};

// The bytes of one write, in up to two parts one after the other; the second may be empty.
using WriteParts = std::array<std::span<const std::uint8_t>, 2>;

// Adds the bytes to `checksum` and writes them to `file`, in the background.
void StartWrite(BackgroundWriter& w, HostFile& file, Checksum32& checksum, WriteParts parts);
// The same, at once on the caller's thread, after the write under way: for the last
// write of a file, which the caller would only wait for.
void WriteNow(BackgroundWriter& w, HostFile& file, Checksum32& checksum, WriteParts parts);
// Writes the bytes at `offset` of the file on the caller's thread, beside the write under
// way, without summing them; returns how many were written.
std::size_t WriteBeside(HostFile& file, WriteParts parts, std::int64_t offset);
// Whether every write is made at once on the caller's thread (a single core).
inline bool WritesAtOnce(BackgroundWriter& w) { return w.worker.Alone(); }
// Whether the write started last is still going on.
inline bool WriteUnderWay(const BackgroundWriter& w) { return w.worker.Busy(); }
// Waits for the write started last and tells whether it wrote every byte, and how many
// it wrote; each result is told once, and a wait with no write since is a success.
struct WriteResult {
  bool ok = true;
  std::size_t written = 0;
};
WriteResult WaitForWrite(BackgroundWriter& w);

}  // namespace mekzo
