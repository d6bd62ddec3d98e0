#include "archive/background_writer.h"

namespace mekzo {

namespace {

// Writes the parts one after the other with `write_part`, which returns the bytes it
// wrote, until one falls short; returns the bytes written in all.
template <class WritePart>
std::size_t WriteEach(WriteParts parts, WritePart write_part) {
  std::size_t written = 0;
  for (const std::span<const std::uint8_t> part : parts) {
    const std::size_t n = write_part(part, written);
    written += n;
    if (n != part.size()) break;
  }
  return written;
}

void Write(BackgroundWriter& w, HostFile& file, Checksum32& checksum, WriteParts parts) {
  w.written = WriteEach(parts, [&](std::span<const std::uint8_t> part, std::size_t) {
    AddToChecksum(checksum, part);
    return file.WriteCounted(part);
  });
}

}  // namespace

void StartWrite(BackgroundWriter& w, HostFile& file, Checksum32& checksum, WriteParts parts) {
  w.asked = parts[0].size() + parts[1].size();
  auto job = [&w, &file, &checksum, parts] { Write(w, file, checksum, parts); };
  if (!w.worker.Start(job)) job();  // Start waits for the write before
}

void WriteNow(BackgroundWriter& w, HostFile& file, Checksum32& checksum, WriteParts parts) {
  w.worker.Wait();
  w.asked = parts[0].size() + parts[1].size();
  Write(w, file, checksum, parts);
}

std::size_t WriteBeside(HostFile& file, WriteParts parts, std::int64_t offset) {
  return WriteEach(parts, [&](std::span<const std::uint8_t> part, std::size_t before) {
    return file.WriteCountedAt(part, offset + static_cast<std::int64_t>(before));
  });
}

WriteResult WaitForWrite(BackgroundWriter& w) {
  w.worker.Wait();
  const WriteResult result{w.written == w.asked, w.written};
  w.asked = w.written = 0;  // the result is told once
  return result;
}

}  // namespace mekzo
