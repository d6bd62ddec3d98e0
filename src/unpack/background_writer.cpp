#include "unpack/background_writer.h"

namespace mekzo {

void StartWrite(BackgroundWriter& w, HostFile& file, Checksum32& checksum, std::span<const std::uint8_t> bytes) {
  auto job = [&w, &file, &checksum, bytes] {
    AddToChecksum(checksum, bytes);
    w.ok = file.Write(bytes);
  };
  if (!w.worker.Start(job)) job();  // Start waits for the write before
}

bool WaitForWrite(BackgroundWriter& w) {
  w.worker.Wait();
  const bool ok = w.ok;
  w.ok = true;  // the result is told once
  return ok;
}

}  // namespace mekzo
