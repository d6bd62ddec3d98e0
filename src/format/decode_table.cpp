#include "format/decode_table.h"

#include <cstring>

namespace mekzo {

std::size_t BuildDecodeTable(std::span<const std::uint8_t, 256> lengths,
                             std::span<std::uint8_t, kMaxDecodeTableSize> table) {
  // The symbols in four quarters, each with counters of its own: symbols of one length
  // in a row do not wait for each other's count, nor, below, for each other's place. A
  // counter sees at most 64 symbols.
  constexpr unsigned kQuarter = 64;
  std::array<std::array<std::uint8_t, 256>, 4> partial{};
  for (unsigned i = 0; i < kQuarter; ++i) {
    for (unsigned k = 0; k < 4; ++k) ++partial[k][lengths[k * kQuarter + i]];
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

  // The table is laid out in `out`, behind which each quarter has room of its own for
  // the symbols without a code (length 0, or past the last length): they are placed
  // there and never looked at, so placing a symbol needs no branch.
  std::array<std::uint8_t, kMaxDecodeTableSize + 4 * kQuarter> out;
  std::array<std::array<std::uint16_t, 256>, 4> place;
  std::size_t at = 0;
  out[at++] = 0;
  for (unsigned len = 1; len <= last; ++len) {
    out[at] = static_cast<std::uint8_t>(per_length[len]);
    // Within a length the quarters follow each other: the symbols stay ascending.
    std::size_t from = at + 1;
    for (unsigned k = 0; k < 4; ++k) {
      place[k][len] = static_cast<std::uint16_t>(from);
      from += partial[k][len];
    }
    at += 1 + per_length[len];
  }
  for (unsigned k = 0; k < 4; ++k) place[k][0] = static_cast<std::uint16_t>(kMaxDecodeTableSize + k * kQuarter);
  for (unsigned i = 0; i < kQuarter; ++i) {
    for (unsigned k = 0; k < 4; ++k) {
      const unsigned s = k * kQuarter + i;
      const unsigned len = lengths[s] <= last ? lengths[s] : 0;
      out[place[k][len]++] = static_cast<std::uint8_t>(s);
    }
  }
  std::memcpy(table.data(), out.data(), size);
  return size;
}

}  // namespace mekzo
