#include "unpack/background_writer.h"

namespace mekzo {

void StartWrite(BackgroundWriter& w, HostFile& file, Checksum32& checksum, std::span<const std::uint8_t> bytes) {
  auto job = [&w, &file, &checksum, bytes] {
    AddToChecksum(checksum, bytes);
    w.ok = file.Write(bytes);
  };
  w.worker.Wait();
  if (!w.worker.Start(job)) job();
}

bool WaitForWrite(BackgroundWriter& w) {
  w.worker.Wait();
  const bool ok = w.ok;
  w.ok = true;  // the result is told once
  return ok;
}

}  // namespace mekzo
