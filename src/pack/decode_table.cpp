#include "pack/decode_table.h"

namespace mekzo {

std::size_t BuildDecodeTable(std::span<const std::uint8_t, 256> lengths,
                             std::span<std::uint8_t, kMaxDecodeTableSize> table) {
  // Four counters per length, each for every fourth symbol: symbols of one length in a
  // row do not wait for each other's count. A counter sees at most 64 symbols.
  std::array<std::array<std::uint8_t, 256>, 4> partial{};
  for (unsigned s = 0; s < 256; s += 4) {
    for (unsigned k = 0; k < 4; ++k) ++partial[k][lengths[s + k]];
  }
  // Find where the table ends: after the first length whose scan uses up the 16-bit
  // available count. The counters are summed only up to there: usually some 20 lengths
  // of the 256.
  std::array<unsigned, 256> per_length;
  unsigned last = 0;
  std::uint16_t available = 1;
  for (unsigned len = 1; len < 256; ++len) {
    per_length[len] = unsigned{partial[0][len]} + partial[1][len] + partial[2][len] + partial[3][len];
    available = static_cast<std::uint16_t>(available * 2u - per_length[len]);
    if (per_length[len] > 255) return 0;
    if (available == 0) {
      last = len;
      break;
    }
  }
  if (last == 0) return 0;  // cannot happen for lengths up to 31; refuse rather than overrun
  std::size_t size = 1 + last;
  for (unsigned len = 1; len <= last; ++len) size += per_length[len];
  if (size > kMaxDecodeTableSize) return 0;

  // Offsets of each length's count byte, then one ascending scan of the symbols.
  std::array<std::size_t, 256> next{};
  std::size_t at = 0;
  table[at++] = 0;
  for (unsigned len = 1; len <= last; ++len) {
    table[at] = static_cast<std::uint8_t>(per_length[len]);
    next[len] = at + 1;
    at += 1 + per_length[len];
  }
  // The symbols that take part, listed without a branch per symbol (most have no code),
  // then put in place.
  std::array<std::uint8_t, 256> listed;
  unsigned count = 0;
  for (unsigned s = 0; s < 256; ++s) {
    listed[count] = static_cast<std::uint8_t>(s);
    count += lengths[s] - 1u < last;  // 1..last
  }
  for (unsigned i = 0; i < count; ++i) {
    const unsigned s = listed[i];
    table[next[lengths[s]]++] = static_cast<std::uint8_t>(s);
  }
  return size;
}

}  // namespace mekzo
