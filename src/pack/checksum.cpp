#include "pack/checksum.h"

#include <cstring>

namespace mekzo {

void AddToChecksum(Checksum32& c, std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  // Words are formed from file offsets 4k..4k+3, so the bytes left over by the previous
  // piece are completed first.
  while (c.pending_count != 0 && i < n) {
    c.pending |= std::uint32_t{bytes[i++]} << (8 * c.pending_count);
    if (++c.pending_count == 4) {
      c.sum += c.pending;
      c.pending = 0;
      c.pending_count = 0;
    }
  }
  std::uint64_t sum = c.sum;
  for (; i + 4 <= n; i += 4) {
    sum += std::uint32_t{bytes[i]} | std::uint32_t{bytes[i + 1]} << 8 |
           std::uint32_t{bytes[i + 2]} << 16 | std::uint32_t{bytes[i + 3]} << 24;
  }
  c.sum = sum;
  for (; i < n; ++i) c.pending |= std::uint32_t{bytes[i]} << (8 * c.pending_count++);
}

std::uint32_t FinishChecksum(const Checksum32& c) {
  // A 64-bit sum of fewer than 2^32 words cannot overflow; folding the carries back at
  // the end gives the same value as folding them word by word.
  std::uint64_t s = c.sum + c.pending;
  while (s >> 32) s = (s & 0xFFFFFFFFu) + (s >> 32);
  return static_cast<std::uint32_t>(s);
}

std::uint32_t ChecksumOf(std::span<const std::uint8_t> bytes) {
  Checksum32 c;
  AddToChecksum(c, bytes);
  return FinishChecksum(c);
}

}  // namespace mekzo
