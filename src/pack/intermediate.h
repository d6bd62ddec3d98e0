// The MarchedStream between the first pass and the coder: held in memory up to a bound,
// beyond it in a temporary file that has no name, so that nothing is ever left behind and
// a read-only current directory does not stop packing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "host/host.h"

namespace mekzo {

class IntermediateStream {
 public:
  // Takes the memory at once, so that a lack of it shows before anything is written.
  explicit IntermediateStream(std::size_t memory_bound);

  // Appends bytes; false when the temporary file cannot be made or written.
  bool Write(std::span<const std::uint8_t> bytes);
  // Starts reading from the beginning; false when the file cannot be positioned.
  bool Rewind();
  // Reads up to buffer.size() bytes; 0 at the end, -1 on a failure.
  std::int64_t Read(std::span<std::uint8_t> buffer);

  std::uint64_t size() const { return size_; }
  bool in_file() const { return file_.IsOpen(); }

 private:
  std::vector<std::uint8_t> memory_;
  std::size_t bound_;
  HostFile file_;
  std::uint64_t size_ = 0;
  std::uint64_t read_at_ = 0;
};

}  // namespace mekzo
