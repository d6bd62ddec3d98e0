#include "format/decode_table.h"

#include <algorithm>
#include <cstring>

namespace mekzo {
namespace {

// The length after which the table ends, given the symbols of each length: the first
// whose scan uses up the 16-bit available count (usually some 20 lengths of the 256),
// or 0 when a length holds more symbols than a count byte says. `count(len)` gives them.
template <class Count>
unsigned LastLength(Count count, std::array<unsigned, 256>& per_length) {
  std::uint16_t available = 1;
  for (unsigned len = 1; len < 256; ++len) {
    per_length[len] = count(len);
    available = static_cast<std::uint16_t>(available * 2u - per_length[len]);
    if (per_length[len] > 255) return 0;
    if (available == 0) return len;
  }
  return 0;  // cannot happen for lengths up to 31; refuse rather than overrun
}

// The table's size for the lengths up to `last`, 0 when it would not fit.
std::size_t TableSize(const std::array<unsigned, 256>& per_length, unsigned last) {
  std::size_t size = 1 + last;
  for (unsigned len = 1; len <= last; ++len) size += per_length[len];
  return size > kMaxDecodeTableSize ? 0 : size;
}

}  // namespace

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
  // The counters are summed only up to where the table ends.
  std::array<unsigned, 256> per_length;
  const unsigned last = LastLength(
      [&](unsigned len) { return unsigned{partial[0][len]} + partial[1][len] + partial[2][len] + partial[3][len]; },
      per_length);
  if (last == 0) return 0;
  const std::size_t size = TableSize(per_length, last);
  if (size == 0) return 0;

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

std::size_t BuildDecodeTable(std::span<const std::uint8_t, 256> lengths, std::span<const std::uint8_t> coded,
                             std::span<std::uint8_t, kMaxDecodeTableSize> table) {
  std::array<std::uint8_t, 256> listed;
  LengthCounts count{};
  const std::size_t n = std::min<std::size_t>(coded.size(), listed.size());
  for (std::size_t i = 0; i < n; ++i) {
    listed[i] = lengths[coded[i]];
    ++count[listed[i] & 31];
  }
  return BuildDecodeTable(coded.first(n), std::span(listed).first(n), count, table);
}

std::size_t BuildDecodeTable(std::span<const std::uint8_t> coded, std::span<const std::uint8_t> lengths,
                             const LengthCounts& count, std::span<std::uint8_t, kMaxDecodeTableSize> table) {
  std::array<unsigned, 256> per_length;
  const unsigned last = LastLength([&](unsigned len) { return len < 32 ? count[len] : 0u; }, per_length);
  if (last == 0) return 0;
  const std::size_t size = TableSize(per_length, last);
  if (size == 0) return 0;
  // Each length's count, then room for its symbols, which arrive in ascending order. A
  // symbol without a place (length 0, or past the table's end) goes to `spare` and is
  // never looked at, so placing one needs no branch.
  std::array<std::uint8_t, 256> spare;
  std::array<std::uint8_t*, 32> place;
  place.fill(spare.data());
  std::size_t at = 0;
  table[at++] = 0;
  for (unsigned len = 1; len <= last; ++len) {
    table[at] = static_cast<std::uint8_t>(per_length[len]);
    if (len < 32) place[len] = table.data() + at + 1;
    at += 1 + per_length[len];
  }
  // Eight at a time, and none of eight without a code: many codes list all 256 symbols
  // and use only some of them.
  const std::size_t n = std::min({coded.size(), lengths.size(), spare.size()});
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, lengths.data() + i, 8);
    if (eight == 0) continue;
#pragma GCC unroll 8
    for (std::size_t k = i; k < i + 8; ++k) *place[lengths[k] & 31]++ = coded[k];
  }
  for (; i < n; ++i) *place[lengths[i] & 31]++ = coded[i];
  return size;
}

}  // namespace mekzo
