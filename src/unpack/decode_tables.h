// The coding tables of one method-1 record: every context's class, escape symbol and
// prefix code, read from the stream's table header.
//
// A code is decoded through a lookup table indexed by the next kLookupBits bits. Each
// entry gives the symbol and the length of a codeword of up to kLookupBits bits; an entry
// of length 0 stands for every bit pattern that no such codeword starts, and for those
// the DecodeTable itself is walked bit by bit, from where the lookup ends. Both come from
// the same DecodeTable, so every bit sequence decodes to exactly the symbol that the
// bit-by-bit walk finds, and a free code value is refused where the walk runs out.
// Between the two sits a second level: an entry of length 0 whose 8 bits begin codewords
// of up to kSubLookupBits bits names a table for the bits after them, just wide enough
// for the longest of those codewords.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "format/contexts.h"
#include "format/decode_table.h"
#include "unpack/bit_reader.h"
#include "unpack/decode_status.h"

namespace mekzo {

inline constexpr unsigned kLookupBits = 8;  // raw symbols decode by lookup too
inline constexpr std::size_t kLookupSize = std::size_t{1} << kLookupBits;
inline constexpr unsigned kSubLookupBits = 16;  // the longest codeword of a second-level table
// The second-level tables of one record come from one pool of entries; once it is used
// up, the remaining prefixes are walked bit by bit. Entry 0 stays 0: a first-level entry
// 0 names it, so that a lookup there finds the walk without a test.
inline constexpr std::size_t kSubPool = 32768;

// Every code has a slot: its lookup table and its DecodeTable. The slots from 0 up are
// handed out in the order of the byte values: to each byte context of class own for its
// code, and to the shared and the raw code at the first byte context that uses them;
// the other codes have fixed slots behind them. A lookup table also marks the escape
// symbol of the byte contexts that decode with it, so contexts that share a code but not
// an escape symbol need tables of their own: each further such group gets a copy of the
// code's lookup table in the next free slot (SpreadLookups). The tables in use lie close
// together, which keeps the memory the decoder touches small.
inline constexpr unsigned kLengthSlot = 256;          // LengthContext's own code
inline constexpr unsigned kDistanceSlot = 257;        // DistanceContext's own code
inline constexpr unsigned kClassCodeSlot = 258;
inline constexpr unsigned kLengthAlphabetSlot = 259;
inline constexpr unsigned kSpareRawSlot = 260;        // the raw code when no byte context uses it
inline constexpr unsigned kSpareSharedSlot = 261;     // the shared code when no byte context uses it
inline constexpr unsigned kSlots = 262;

// A lookup entry, for the next kLookupBits bits. A literal entry:
//   bits 0..3   the bits to consume, 1 to kLookupBits: the codeword, or two codewords,
//   bits 4..6   for two symbols, the length of the first codeword; 0 for one symbol,
//   bit 7       1 for two symbols,
//   bits 8..15  the slot of the lookup table of the context that the last symbol makes:
//               the entry masked to these bits is the offset of that table,
//   bits 16..23 the first symbol, bits 24..31 the last symbol (the first when alone).
// Two literals share an entry when both codewords fit in the lookup bits, in the context
// of the table and in the context that the first makes, and neither is the escape symbol
// of its context: the decoding loop then takes two bytes at once, and goes on to the next
// table from the entry without looking anything up.
// An entry with bits 0..3 clear is one the loop does not take as a literal:
//   bit 7 set   the escape symbol of the table's byte context (MarkEscapes): bits 8..11
//               the bits to consume, bit 12 set when they include the LengthContext code
//               that follows, bits 16..23 the escape symbol, bits 24..31 that code;
//   bit 7 clear no codeword of up to kLookupBits bits begins here: look up the
//               second-level table of 2^k entries at offset bits 12..31 of the pool,
//               k in bits 8..11 (1 to kSubLookupBits - kLookupBits), indexed by the k
//               bits after the lookup's; its entries hold one symbol (bits 16..23) with
//               its whole codeword's length (bits 0..4) and, for a byte code, the slot
//               of the table of the context it makes (bits 8..15, as a literal entry's),
//               or are 0 where the walk goes on.
//               An entry 0 names the pool's entry 0, which is 0.
inline constexpr std::uint32_t kEntryEscape = 0x80;
inline constexpr std::uint32_t kEntryWithCode = 0x1000;
inline constexpr std::uint32_t EntryLength(std::uint32_t entry) { return entry & 0xF; }
inline constexpr std::uint32_t EntryFirstLength(std::uint32_t entry) { return entry >> 4 & 7; }
inline constexpr std::uint32_t EntryIsPair(std::uint32_t entry) { return entry >> 7 & 1; }
inline constexpr std::uint32_t EntryNextTable(std::uint32_t entry) { return entry & 0xFF00; }
inline constexpr std::uint32_t EntryFirst(std::uint32_t entry) { return entry >> 16 & 0xFF; }
inline constexpr std::uint32_t EntryLast(std::uint32_t entry) { return entry >> 24; }
inline constexpr std::uint32_t EntrySubBits(std::uint32_t entry) { return entry >> 8 & 0xF; }
inline constexpr std::uint32_t EntrySubOffset(std::uint32_t entry) { return entry >> 12; }
inline constexpr std::uint32_t SubTableEntry(std::size_t offset, unsigned bits) {
  return static_cast<std::uint32_t>(offset) << 12 | bits << 8;
}
inline constexpr std::uint32_t SubEntryLength(std::uint32_t sub) { return sub & 0x1F; }
inline constexpr std::uint32_t SubEntryOf(unsigned symbol, unsigned next_slot, unsigned length) {
  return static_cast<std::uint32_t>(symbol) << 16 | static_cast<std::uint32_t>(next_slot & 0xFF) << 8 | length;
}
static_assert(kSubPool << 12 >> 12 == kSubPool, "a pool offset fits in bits 12..31");
inline constexpr bool EntryIsEscape(std::uint32_t entry) { return (entry & 0x8F) == kEntryEscape; }
inline constexpr std::uint32_t EntryEscapeLength(std::uint32_t entry) { return entry >> 8 & 0xF; }
inline constexpr std::uint32_t SingleEntry(unsigned symbol, unsigned next_slot, unsigned length) {
  return static_cast<std::uint32_t>(symbol) << 24 | static_cast<std::uint32_t>(symbol) << 16 |
         static_cast<std::uint32_t>(next_slot & 0xFF) << 8 | length;
}
inline constexpr std::uint32_t PairEntry(unsigned first, unsigned last, unsigned next_slot, unsigned first_length,
                                         unsigned length) {
  return static_cast<std::uint32_t>(last) << 24 | static_cast<std::uint32_t>(first) << 16 |
         static_cast<std::uint32_t>(next_slot & 0xFF) << 8 | 0x80 | first_length << 4 | length;
}
static_assert(kLookupBits == 8, "a table offset is the slot times 256 entries");

using LookupTable = std::array<std::uint32_t, kLookupSize>;

// The state of the bit-by-bit walk of a DecodeTable after the lengths that the lookup
// covers: the position of the next length's count, that length and its available count.
struct WalkStart {
  std::uint64_t available = 1;
  std::uint16_t at = 0;
  std::uint8_t length = 0;
};

struct CodingTables {
  std::array<std::uint8_t, kContextCount> classes;
  std::array<std::uint8_t, 256> escapes;
  std::array<std::uint16_t, kContextCount> slot_of;  // the slot of each context's code
  unsigned raw_slot = kSpareRawSlot;
  std::array<const std::uint32_t*, 256> lookup_of;   // each byte context's code's lookup table, unmarked
  std::array<std::uint8_t, 256> table_of;            // the slot of the table each byte context decodes with
  std::array<const std::uint32_t*, 256> context_lookup;  // that table
  unsigned byte_tables = 0;                           // the slots 0 .. byte_tables - 1 are such tables
  std::array<std::uint8_t, 256> table_owner;         // the first byte context that decodes with each
  std::array<const std::uint8_t*, kSlots> table;     // nullptr for the raw code
  std::array<std::uint16_t, kSlots> table_size;
  std::array<WalkStart, kSlots> walk;                 // where walks past the lookup begin
  std::array<LookupTable, kSlots> lookups;            // one after another: offsets reach all
  LookupTable length_pairs;                           // the length alphabet, two codewords at once
  std::array<DecodeTableBuffer, kSlots> tables;
  std::size_t sub_used = 1;                           // pool entries handed out
  // Where each symbol's codeword lies in the lookup of the code built last, and in the
  // shared code: the first entry, and the codeword's length above it. Building a code
  // writes the places of its codewords of up to kLookupBits bits and leaves the others
  // as they were: a caller clears what it reads. The escape symbol of an own byte
  // context is noted as its code is built.
  std::array<std::uint16_t, 256> where;
  std::array<std::uint16_t, 256> shared_where;
  std::array<std::uint16_t, 256> escape_where;
  std::array<std::uint32_t, kSubPool> sub;
};

// The second-level entry for a length-0 entry and the bits at the top of `bits`, or 0
// when there is none: the walk has to find the symbol. A table of k bits takes the top
// k of the 8 bits after the lookup's; for k = 0 that is none.
inline std::uint32_t SubEntry(const CodingTables& t, std::uint32_t entry, std::uint64_t bits) {
  static_assert(kSubLookupBits - kLookupBits == 8);
  const auto after = static_cast<std::uint32_t>(bits >> (64 - kSubLookupBits)) & 0xFF;
  return t.sub[EntrySubOffset(entry) + (after >> (8 - EntrySubBits(entry)))];
}

inline const std::uint32_t* LookupOf(const CodingTables& t, unsigned slot) {
  return t.lookups[0].data() + slot * kLookupSize;
}

// Every symbol in ascending order.
inline constexpr std::array<std::uint8_t, 256> kEverySymbol = [] {
  std::array<std::uint8_t, 256> every{};
  for (unsigned s = 0; s < 256; ++s) every[s] = static_cast<std::uint8_t>(s);
  return every;
}();

// Builds the code of 256 code lengths (each 0..31) in `slot`; only the symbols of
// `coded` may have a length other than 0. A code that claims more than the whole code
// space, or one that a DecodeTable cannot express (256 symbols of one length), is a bad
// archive. A code that leaves values free is accepted: the free values are refused when
// they turn up in the data. Notes in `where` where each symbol's codeword lies in the
// lookup.
DecodeStatus BuildSymbolCode(CodingTables& t, std::span<const std::uint8_t, 256> lengths,
                             std::span<const std::uint8_t> coded, unsigned slot);

// The raw code: every symbol is 8 bits. Built once every context has its slot and table.
void PrepareRawCode(CodingTables& t);

// Gives every context the slot of its code, once the classes are known.
void AssignSlots(CodingTables& t);

// Gives every byte context the slot of the lookup table it decodes with, once the
// escape symbols are known too.
void AssignTables(CodingTables& t);

// Gives a shared length or distance context its copy of the shared code, once built.
void CopySharedCode(CodingTables& t);

// The length alphabet's lookup with two codewords in one entry wherever both fit
// (length_pairs), once its code is built.
void PairLengths(CodingTables& t);

// Joins two literals into one entry wherever they fit, once every code is built and the
// escape symbols are known.
void PairLiterals(CodingTables& t);

// Gives every byte context that owns a table but not its code a copy of the code's lookup
// table, once the tables are complete.
void SpreadLookups(CodingTables& t);

// Marks the escape symbol of every byte context in the table it decodes with, joined
// with the LengthContext code after it wherever both fit, once the lookups are spread.
void MarkEscapes(CodingTables& t);

// The bit-by-bit walk of a DecodeTable: starting at length 0 with the code value 0 and the
// available count 1, a value at or above (available - count) is the symbol at that offset
// among the symbols of this length; otherwise one more bit is taken, the available count
// becomes 2 * (available - count) and the walk moves to the next length. Here the walk
// resumes at `start` (the lookup has found no codeword up to there), with `bits` holding
// the coming bits at its top (at least 47 of them). Returns the symbol with *used set to
// its code length, or -1 for a free code value with *used set to the number of bits after
// which the walk runs off the end of the table.
int WalkDecodeTable(const std::uint8_t* table, std::size_t size, const WalkStart& start,
                    std::uint64_t bits, unsigned* used);

inline constexpr int kSymbolBad = -1;
inline constexpr int kSymbolEof = -2;

template <class Source>
[[gnu::noinline]] int DecodeSymbolSlow(BitReader<Source>& br, const CodingTables& t, unsigned slot) {
  // A lookup needs only kLookupBits bits, a walk up to 47: the callers may have decoded
  // several symbols since their last refill.
  RefillBits(br);
  const std::uint32_t sub = SubEntry(t, LookupOf(t, slot)[br.buffer >> (64 - kLookupBits)], br.buffer);
  if (const unsigned length = SubEntryLength(sub); length != 0) {
    // The walk would stop at the end of the data as well.
    if (length > RealBitsLeft(br)) return kSymbolEof;
    ConsumeBits(br, length);
    return static_cast<int>(EntryFirst(sub));
  }
  unsigned used = 0;
  const int symbol = WalkDecodeTable(t.table[slot], t.table_size[slot], t.walk[slot], br.buffer, &used);
  // The walk reads one bit at a time: when the data ends first, that is the error.
  if (used > RealBitsLeft(br)) return kSymbolEof;
  if (symbol < 0) return kSymbolBad;
  ConsumeBits(br, used);
  return symbol;
}

// The next symbol of the code in `slot`, or kSymbolBad / kSymbolEof. The caller has
// refilled the reader (at least kLookupBits bits unread).
template <class Source>
inline int DecodeSymbol(BitReader<Source>& br, const CodingTables& t, unsigned slot) {
  // The codes read this way (classes, lengths, length and distance contexts) never pair.
  const std::uint32_t entry = LookupOf(t, slot)[br.buffer >> (64 - kLookupBits)];
  const unsigned length = EntryLength(entry);
  if (length != 0) [[likely]] {
    ConsumeBits(br, length);
    return static_cast<int>(EntryFirst(entry));
  }
  return DecodeSymbolSlow(br, t, slot);
}

// A failure found while the reader had already run past the end of the data is the end
// of the data: the bit-by-bit reader would have stopped there first.
template <class Source>
inline DecodeStatus Failed(const BitReader<Source>& br, DecodeStatus status) {
  return BitsOverrun(br) ? DecodeStatus::kEndOfData : status;
}

template <class Source>
inline DecodeStatus SymbolFailed(const BitReader<Source>& br, int symbol) {
  return Failed(br, symbol == kSymbolEof ? DecodeStatus::kEndOfData : DecodeStatus::kBadArchive);
}

// Reads the code length of each symbol of `symbols` with the length alphabet, into
// `lengths`. Returns 0, or kSymbolBad / kSymbolEof. The reader's state is kept in locals
// while the lengths are stored: a byte store might alias the reader's fields.
template <class Source>
int ReadCodeLengths(BitReader<Source>& br, const CodingTables& t, std::span<const std::uint8_t> symbols,
                    std::array<std::uint8_t, 256>& lengths) {
  const std::uint32_t* const pairs = t.length_pairs.data();
  std::uint64_t bits = br.buffer;
  unsigned count = br.count;
  const std::uint8_t* in = br.next;
  const std::uint8_t* const in_end = br.end;
  std::size_t i = 0;
  const std::size_t n = symbols.size();
  // While at least 8 bytes of the span are left, one refill and one lookup for one length
  // or two; a length whose codeword the lookup does not hold, and the last length of the
  // span, go the general way below. The second length is stored even when the entry
  // holds one only: the next entry, or the general way, stores it again.
  while (i + 1 < n && in_end - in >= 8) {
    bits |= LoadBigEndian64(in) >> count;
    in += (63 - count) >> 3;
    count |= 56;
    const std::uint32_t entry = pairs[bits >> (64 - kLookupBits)];
    const unsigned length = EntryLength(entry);
    if (length == 0) break;
    bits <<= length;
    count -= length;
    lengths[symbols[i]] = static_cast<std::uint8_t>(EntryFirst(entry));
    lengths[symbols[i + 1]] = static_cast<std::uint8_t>(EntryLast(entry));
    i += 1 + EntryIsPair(entry);
  }
  br.buffer = bits;
  br.count = count;
  br.next = in;
  for (; i < n; ++i) {
    RefillBits(br);
    const int length = DecodeSymbol(br, t, kLengthAlphabetSlot);
    if (length < 0) return length;
    lengths[symbols[i]] = static_cast<std::uint8_t>(length);
  }
  return 0;
}

// Reads the table header of the stream: the all-raw flag, the class code and the classes,
// the escape section, the length alphabet and the code lengths of every context of class
// own, and leaves every context's code ready. With `pair_literals` the lookups take two
// literals at once wherever they fit; that costs more to build than a record of a few
// kilobytes gains from it, and decodes to the same bytes either way.
template <class Source>
DecodeStatus ReadCodingTables(BitReader<Source>& br, CodingTables& t, bool pair_literals) {
  std::array<std::uint8_t, 256> lengths{};
  t.slot_of.fill(0);
  t.sub_used = 1;
  t.sub[0] = 0;

  const bool all_raw = ReadBits(br, 1) != 0;
  if (all_raw) {
    t.classes.fill(kClassRaw);
  } else {
    for (unsigned v = 0; v < 4; ++v) lengths[v] = static_cast<std::uint8_t>(ReadBits(br, 3));
    const DecodeStatus status = BuildSymbolCode(t, lengths, std::span(kEverySymbol).first(4), kClassCodeSlot);
    if (status != DecodeStatus::kOk) return Failed(br, status);
    // A class codeword has at most 7 bits: one refill serves seven lookups, and leaves
    // at least kLookupBits bits for each. The reader's state is kept in locals while the
    // classes are stored, as in ReadCodeLengths. A value the lookup does not hold goes
    // the general way, which refills for itself.
    const std::uint32_t* const class_lookup = LookupOf(t, kClassCodeSlot);
    for (unsigned c = 0; c < kContextCount;) {
      RefillBits(br);
      std::uint64_t bits = br.buffer;
      unsigned count = br.count;
      const unsigned end = std::min<unsigned>(c + 7, kContextCount);
      for (; c < end; ++c) {
        const std::uint32_t entry = class_lookup[bits >> (64 - kLookupBits)];
        const unsigned length = EntryLength(entry);
        if (length == 0) break;
        bits <<= length;
        count -= length;
        t.classes[c] = static_cast<std::uint8_t>(EntryFirst(entry));
      }
      br.buffer = bits;
      br.count = count;
      if (c == end) continue;
      const int s = DecodeSymbol(br, t, kClassCodeSlot);
      if (s < 0) return SymbolFailed(br, s);
      t.classes[c++] = static_cast<std::uint8_t>(s);
    }
    // The shared code has to be a code: a shared SharedContext leaves nothing to share.
    if (t.classes[kSharedContext] == kClassShared) return Failed(br, DecodeStatus::kBadArchive);
  }
  AssignSlots(t);

  // The packer always writes the escape flag 1; without it there would be no escape symbols.
  if (ReadBits(br, 1) == 0) return Failed(br, DecodeStatus::kBadArchive);
  t.escapes.fill(static_cast<std::uint8_t>(ReadBits(br, 8)));
  while (ReadBits(br, 1) != 0) {
    if (BitsOverrun(br)) return DecodeStatus::kEndOfData;
    const auto symbol = static_cast<std::uint8_t>(ReadBits(br, 8));
    t.escapes[ReadBits(br, 8)] = symbol;
  }
  AssignTables(t);
  PrepareRawCode(t);

  if (!all_raw) {
    lengths.fill(0);
    const unsigned longest = ReadBits(br, 5);
    for (unsigned v = 0; v <= longest; ++v) lengths[v] = static_cast<std::uint8_t>(ReadBits(br, 4));
    const DecodeStatus status = BuildSymbolCode(t, lengths, std::span(kEverySymbol).first(longest + 1), kLengthAlphabetSlot);
    if (status != DecodeStatus::kOk) return Failed(br, status);
    PairLengths(t);
  }

  // Symbols whose own byte context is absent have no code in the byte contexts and in
  // SharedContext; the length and distance contexts list every symbol.
  std::array<std::uint8_t, 256> present{};
  unsigned present_count = 0;
  for (unsigned s = 0; s < 256; ++s) {
    if (t.classes[s] != kClassAbsent) present[present_count++] = static_cast<std::uint8_t>(s);
  }
  for (unsigned c = 0; c < kContextCount; ++c) {
    if (t.classes[c] != kClassOwn) continue;
    lengths.fill(0);
    const bool skip_absent = c < 256 || c == kSharedContext;
    const std::span<const std::uint8_t> coded =
        skip_absent ? std::span<const std::uint8_t>(present.data(), present_count) : std::span(kEverySymbol);
    const int failed = ReadCodeLengths(br, t, coded, lengths);
    if (failed < 0) return SymbolFailed(br, failed);
    // Only the places read below are cleared first.
    if (c < 256) t.where[t.escapes[c]] = 0;
    if (c == kSharedContext) t.where.fill(0);
    const DecodeStatus status = BuildSymbolCode(t, lengths, coded, t.slot_of[c]);
    if (status != DecodeStatus::kOk) return Failed(br, status);
    if (c < 256) t.escape_where[c] = t.where[t.escapes[c]];
    if (c == kSharedContext) t.shared_where = t.where;
  }
  CopySharedCode(t);
  if (pair_literals) PairLiterals(t);
  SpreadLookups(t);
  MarkEscapes(t);
  return BitsOverrun(br) ? DecodeStatus::kEndOfData : DecodeStatus::kOk;
}

}  // namespace mekzo
