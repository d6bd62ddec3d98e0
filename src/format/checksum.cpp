#include "format/checksum.h"

#include <bit>
#include <cstring>

namespace mekzo {
namespace {

// Eight bytes as two little-endian 32-bit words in one 64-bit number.
inline std::uint64_t LoadLittleEndian64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

}  // namespace

void AddToChecksum(Checksum32& c, std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  const std::uint8_t* const p = bytes.data();
  // Words are formed from file offsets 4k..4k+3, so the bytes left over by the previous
  // piece are completed first.
  while (c.pending_count != 0 && i < n) {
    c.pending |= std::uint32_t{p[i++]} << (8 * c.pending_count);
    if (++c.pending_count == 4) {
      c.sum += c.pending;
      c.pending = 0;
      c.pending_count = 0;
    }
  }
  // Two words per load: their halves are summed apart, and the 64-bit sums cannot
  // overflow for fewer than 2^32 words. Independent sums let the loop run in vector
  // registers; the loop counts loads rather than bytes, or the compiler keeps it scalar.
  std::uint64_t low = 0, high = 0;
  const std::uint8_t* const q = p + i;
  const std::size_t loads = (n - i) / 8;
  for (std::size_t k = 0; k < loads; ++k) {
    const std::uint64_t v = LoadLittleEndian64(q + 8 * k);
    low += v & 0xFFFFFFFFu;
    high += v >> 32;
  }
  i += 8 * loads;
  std::uint64_t sum = c.sum + low + high;
  if (i + 4 <= n) {
    sum += std::uint32_t{p[i]} | std::uint32_t{p[i + 1]} << 8 | std::uint32_t{p[i + 2]} << 16 |
           std::uint32_t{p[i + 3]} << 24;
    i += 4;
  }
  c.sum = sum;
  for (; i < n; ++i) c.pending |= std::uint32_t{p[i]} << (8 * c.pending_count++);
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
