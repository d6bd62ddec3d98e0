/*
 * Bytes are appended to a vector until a write would pass the bound, then everything moves to a
 * temporary file; Rewind comes between the last Write and the first Read.
 */
#include "pack/intermediate.h"

#include <algorithm>
#include <cstring>

namespace mekzo {

IntermediateStream::IntermediateStream(std::size_t memory_bound) : bound_(memory_bound) {
  memory_.reserve(memory_bound);
}

bool IntermediateStream::Write(std::span<const std::uint8_t> bytes) {
  // With a bound of 100 and 90 bytes held, 10 more stay in memory, while 11 first send the 90 to
  // the file, which keeps the order.
  if (!file_.IsOpen() && memory_.size() + bytes.size() <= bound_) {
    memory_.insert(memory_.end(), bytes.begin(), bytes.end());
    size_ += bytes.size();
    return true;
  }
  if (!file_.IsOpen()) {
    file_ = CreateAnonymousFile();
    if (!file_.IsOpen() || !file_.Write(memory_)) return false;
    memory_.clear();
  }
  if (!file_.Write(bytes)) return false;
  size_ += bytes.size();
  return true;
}

bool IntermediateStream::Rewind() {
  read_at_ = 0;
  return !file_.IsOpen() || file_.Seek(0);
}

std::int64_t IntermediateStream::Read(std::span<std::uint8_t> buffer) {
  if (file_.IsOpen()) {
    // With 10 bytes stored and 8 read, a buffer of 4 asks for just 2.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size_ - read_at_));
    const std::int64_t n = file_.ReadFull(buffer.first(want));
    if (n > 0) read_at_ += static_cast<std::uint64_t>(n);
    return n;
  }
  const std::size_t n = std::min<std::size_t>(buffer.size(), memory_.size() - static_cast<std::size_t>(read_at_));
  // An empty vector may give a null pointer, which memcpy must not get even for zero bytes.
  if (n != 0) std::memcpy(buffer.data(), memory_.data() + read_at_, n);
  read_at_ += n;
  return static_cast<std::int64_t>(n);
}

}  // namespace mekzo
