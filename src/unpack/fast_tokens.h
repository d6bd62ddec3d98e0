// The decoding loop's fast part: items decoded while the input and the output leave room
// for a whole item, with no call and no check that room already settles.
//
// Every value that the loop changes lives in a register only while the loop calls nothing:
// a value that outlives a call sits in one of the six registers a call keeps, or in memory,
// and a reload on the chain from one item to the next costs more than the item itself. So
// this part calls nothing, not even on its rare paths: whatever needs a call or a careful
// check (a codeword that only the bit-by-bit walk finds, a flush, the end of the data, a
// match that fails its checks) is left to the general loop, which takes that item from its
// first bit as if this part had never looked at it.
#pragma once

#include <cstdint>
#include <cstring>

#include "unpack/bit_reader.h"
#include "unpack/copy_match.h"
#include "unpack/decode_tables.h"

namespace mekzo {

// Where the general loop stands between two items: at least 56 unread bits, all of them
// real data while the fast part runs.
struct FastState {
  std::uint64_t bits;
  unsigned count;
  const std::uint8_t* in;
  std::uint8_t* out;
  const std::uint32_t* lookup;  // the table of the context that the last byte makes
};

// What stays the same while the fast part runs.
struct FastBounds {
  const std::uint8_t* in_end;   // the end of the input span
  std::uint8_t* limit;          // the block's end or the file's, whichever comes first
  const std::uint8_t* lowest;   // the first byte a match may copy from
  unsigned bias;                // MinMatchLength - 1
  unsigned length_slot;
  unsigned distance_slot;
  bool distance_raw;
};

// The input the fast part keeps in hand: two refills of 7 bytes each per round, and 8
// bytes for each refill's load.
inline constexpr std::ptrdiff_t kFastInput = 32;

// Decodes items until the room runs short or an item needs the general loop; leaves `s`
// between two items, refilled. Literals pair in the lookups or not (kPaired).
template <bool kPaired>
[[gnu::noinline]] void DecodeFastTokens(FastState& s, const CodingTables& t, const FastBounds& b) {
  std::uint64_t bits = s.bits;
  unsigned count = s.count;
  const std::uint8_t* in = s.in;
  std::uint8_t* out = s.out;
  const std::uint32_t* lookup = s.lookup;
  const std::uint32_t* const lookups = LookupOf(t, 0);
  const std::uint32_t* const length_lookup = LookupOf(t, b.length_slot);
  const std::uint32_t* const distance_lookup = LookupOf(t, b.distance_slot);
  const std::uint8_t* const in_last = b.in_end - kFastInput;
  std::uint8_t* const limit = b.limit;
  constexpr std::ptrdiff_t kLiteralRoom = kPaired ? 6 : 3;

  // Reads at least 56 bits, from bytes that are all there.
  auto refill = [&]() __attribute__((always_inline)) {
    bits |= LoadBigEndian64(in) >> count;
    in += 7 - (count >> 3);
    count |= 56;
  };
  auto consume = [&](unsigned n) __attribute__((always_inline)) {
    bits <<= n;
    count -= n;
  };
  auto take = [&](std::uint32_t entry) __attribute__((always_inline)) {
    if constexpr (kPaired) {
      consume(EntryLength(entry));
      const auto pair = static_cast<std::uint16_t>(entry >> 16);
      std::memcpy(out, &pair, 2);
      out += 1 + EntryIsPair(entry);
    } else {
      // A single literal's entry is 0 between its length and bit 7, so its low six bits,
      // all that a shift by it takes, are the length: the next lookup need not wait for
      // the length to be masked out.
      bits <<= entry & 63;
      count -= EntryLength(entry);
      *out++ = static_cast<std::uint8_t>(EntryFirst(entry));
    }
    lookup = lookups + EntryNextTable(entry);
  };
  // A symbol of a code that never pairs, from the bits at the top of `from`, by the
  // lookup or the second level: its codeword's length in *used, or false where the walk
  // would have to find it.
  auto symbol_of = [&](const std::uint32_t* table, std::uint64_t from, unsigned* symbol,
                       unsigned* used) __attribute__((always_inline)) {
    const std::uint32_t entry = table[from >> (64 - kLookupBits)];
    if (EntryLength(entry) != 0) [[likely]] {
      *symbol = EntryFirst(entry);
      *used = EntryLength(entry);
      return true;
    }
    const std::uint32_t sub = SubEntry(t, entry, from);
    *symbol = EntryFirst(sub);
    *used = SubEntryLength(sub);
    return *used != 0;
  };

  while (in <= in_last && limit - out >= kLiteralRoom) {
    // Up to three literals take at most 24 bits: no refill between them.
    std::uint32_t entry = lookup[bits >> (64 - kLookupBits)];
    if (EntryLength(entry) != 0) {
      take(entry);
      entry = lookup[bits >> (64 - kLookupBits)];
      if (EntryLength(entry) != 0) {
        take(entry);
        entry = lookup[bits >> (64 - kLookupBits)];
        if (EntryLength(entry) != 0) {
          take(entry);
          refill();
          continue;
        }
      }
      // The entry stays the same: a refill only adds bits below the ones it looked at.
      refill();
    }
    if (!EntryIsEscape(entry)) {
      // A literal of 9 to 16 bits, unless it is the context's escape symbol.
      const std::uint32_t sub = SubEntry(t, entry, bits);
      const unsigned used = SubEntryLength(sub);
      const unsigned symbol = EntryFirst(sub);
      const unsigned context = t.table_owner[static_cast<unsigned>(lookup - lookups) >> kLookupBits];
      if (used == 0 || symbol == t.escapes[context]) break;
      consume(used);
      *out++ = static_cast<std::uint8_t>(symbol);
      // From the entry, as for a short literal: the next lookup need not wait for a load.
      lookup = lookups + EntryNextTable(sub);
      refill();
      continue;
    }
    // A match, or the escape symbol as a byte. Its escape codeword, length code and two
    // distance bytes take at most 8 + 3 * 16 = 56 bits: no refill within it. The reader's
    // state at its start is kept aside: an item left to the general loop goes back to it.
    const std::uint64_t item_bits = bits;
    const unsigned item_count = count;
    consume(EntryEscapeLength(entry));
    const unsigned escape_symbol = EntryFirst(entry);
    unsigned code, used;
    if ((entry & kEntryWithCode) != 0) {
      code = EntryLast(entry);
    } else {
      if (!symbol_of(length_lookup, bits, &code, &used)) goto general;
      consume(used);
    }
    if (code == 0) {
      *out++ = static_cast<std::uint8_t>(escape_symbol);
      lookup = t.context_lookup[escape_symbol];
      refill();
      continue;
    }
    {
      unsigned low, high;
      if (b.distance_raw) {
        low = static_cast<unsigned>(bits >> 56);
        consume(8);
      } else {
        if (!symbol_of(distance_lookup, bits, &low, &used)) goto general;
        consume(used);
      }
      if (!symbol_of(length_lookup, bits, &high, &used)) goto general;
      consume(used);
      const unsigned length = code + b.bias;
      const unsigned distance = high << 8 | low;
      // A match that would need a flush, or that fails its checks, is the general loop's.
      if (length > static_cast<std::uint64_t>(limit - out)) goto general;
      if (distance - std::uint64_t{1} >= static_cast<std::uint64_t>(out - b.lowest)) goto general;
      lookup = t.context_lookup[AppendMatch(out, distance, length)];
      refill();
      continue;
    }
  general:
    bits = item_bits;
    count = item_count;
    break;
  }
  s.bits = bits;
  s.count = count;
  s.in = in;
  s.out = out;
  s.lookup = lookup;
}

}  // namespace mekzo
