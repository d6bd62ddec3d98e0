/*
 * Adds the parts of an output buffer to the checksum and writes them in order, on the worker or
 * the calling thread, counting the bytes that reached the file.
 */
#include "unpack/background_writer.h"

namespace mekzo {

namespace {

void Write(BackgroundWriter& w, HostFile& file, Checksum32& checksum, WriteParts parts) {
  w.written = 0;
  for (const std::span<const std::uint8_t> part : parts) {
    AddToChecksum(checksum, part);
    const std::size_t written = file.WriteCounted(part);
    w.written += written;
    // After a short write the next part would land at the wrong place, so it is neither written
    // nor summed.
    if (written != part.size()) break;
  }
}

}  // namespace

void StartWrite(BackgroundWriter& w, HostFile& file, Checksum32& checksum, WriteParts parts) {
  w.asked = parts[0].size() + parts[1].size();
  auto job = [&w, &file, &checksum, parts] { Write(w, file, checksum, parts); };
  if (!w.worker.Start(job)) job();  // Start waits for the write before
}

// Waiting first keeps the file and checksum in order and leaves `written` to one thread.
void WriteNow(BackgroundWriter& w, HostFile& file, Checksum32& checksum, WriteParts parts) {
  w.worker.Wait();
  w.asked = parts[0].size() + parts[1].size();
  Write(w, file, checksum, parts);
}

std::size_t WriteBeside(HostFile& file, WriteParts parts, std::int64_t offset) {
  std::size_t written = 0;
  for (const std::span<const std::uint8_t> part : parts) {
    // With a first part of 100 bytes and offset 1000, the second goes to 1100.
    const std::size_t n = file.WriteCountedAt(part, offset + static_cast<std::int64_t>(written));
    written += n;
    if (n != part.size()) break;
  }
  return written;
}

WriteResult WaitForWrite(BackgroundWriter& w) {
  w.worker.Wait();
  const WriteResult result{w.written == w.asked, w.written};
  // With both at zero, a wait without a new write reports success and 0 bytes.
  w.asked = w.written = 0;  // the result is told once
  return result;
}

}  // namespace mekzo
