#include "unpack/decode_tables.h"

#include <algorithm>

namespace mekzo {

void PrepareRawCode(CodingTables& t) {
  for (std::size_t i = 0; i < kLookupSize; ++i) {
    t.raw_lookup[i] = static_cast<std::uint16_t>(((i >> (kLookupBits - 8)) << 8) | 8);
  }
  t.raw = SymbolCode{t.raw_lookup.data(), nullptr, 0};
}

DecodeStatus BuildSymbolCode(CodingTables& t, std::span<const std::uint8_t, 256> lengths,
                             SymbolCode& code) {
  // Kraft sum in units of 2^-31: more than 2^31 claims more code values than exist.
  std::uint64_t kraft = 0;
  for (std::uint8_t length : lengths) {
    if (length > 31) return DecodeStatus::kBadArchive;
    if (length != 0) kraft += std::uint64_t{1} << (31 - length);
  }
  if (kraft > (std::uint64_t{1} << 31)) return DecodeStatus::kBadArchive;
  if (t.slots_used == CodingTables::kSlots) return DecodeStatus::kBadArchive;

  const std::size_t slot = t.slots_used++;
  std::uint8_t* table = t.tables[slot].data();
  const std::size_t size = BuildDecodeTable(lengths, t.tables[slot]);
  if (size == 0) return DecodeStatus::kBadArchive;

  // Every codeword of up to kLookupBits bits fills the entries that begin with it. The
  // code values follow the walk: at each length the count's symbols take the values from
  // (available - count) up, and the values below lead on to longer codewords. The code is
  // not over-full, so the available count never falls below the count.
  std::uint16_t* lookup = t.lookups[slot].data();
  std::fill_n(lookup, kLookupSize, std::uint16_t{0});
  std::uint64_t available = 1;
  std::size_t at = 0;
  for (unsigned length = 0; length <= kLookupBits && at < size; ++length) {
    const unsigned count = table[at];
    const std::uint64_t first = available - count;
    for (unsigned i = 0; i < count && length > 0; ++i) {
      const unsigned shift = kLookupBits - length;
      const std::size_t from = static_cast<std::size_t>(first + i) << shift;
      const auto entry = static_cast<std::uint16_t>(table[at + 1 + i] << 8 | length);
      std::fill_n(lookup + from, std::size_t{1} << shift, entry);
    }
    at += 1 + count;
    available = 2 * (available - count);
  }
  code = SymbolCode{lookup, table, size};
  return DecodeStatus::kOk;
}

int WalkDecodeTable(const std::uint8_t* table, std::size_t size, std::uint64_t bits,
                    unsigned* used) {
  std::uint64_t value = 0;
  std::uint64_t available = 1;
  std::size_t at = 0;
  for (unsigned length = 0;; ++length) {
    const unsigned count = table[at];
    if (value + count >= available) {
      *used = length;
      return table[at + 1 + (value + count - available)];
    }
    at += 1 + count;
    if (at >= size) {
      *used = length;  // no length left to try: a free code value
      return -1;
    }
    value = value * 2 + (bits >> 63);
    bits <<= 1;
    available = 2 * (available - count);
  }
}

}  // namespace mekzo
