// The coding tables of one method-1 record: every context's class, escape symbol and
// prefix code, read from the stream's table header.
//
// A code is decoded through a lookup table indexed by the next kLookupBits bits. Each
// entry gives the symbol and the length of a codeword of up to kLookupBits bits; an entry
// of 0 stands for every bit pattern that no such codeword starts, and for those the
// DecodeTable itself is walked bit by bit. Both are derived from the same DecodeTable, so
// every bit sequence decodes to exactly the symbol that the bit-by-bit walk finds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pack/decode_table.h"
#include "unpack/bit_reader.h"
#include "unpack/decode_status.h"

namespace mekzo {

inline constexpr unsigned kLookupBits = 10;  // at least 8: raw symbols decode by lookup too
inline constexpr std::size_t kLookupSize = std::size_t{1} << kLookupBits;

inline constexpr unsigned kContextCount = 259;
inline constexpr unsigned kLengthContext = 256;
inline constexpr unsigned kDistanceContext = 257;
inline constexpr unsigned kSharedContext = 258;

enum : std::uint8_t { kClassShared = 0, kClassRaw = 1, kClassAbsent = 2, kClassOwn = 3 };

using LookupTable = std::array<std::uint16_t, kLookupSize>;

// One prefix code ready for decoding. A raw code (8 bits per symbol) has no DecodeTable.
struct SymbolCode {
  const std::uint16_t* lookup = nullptr;  // (symbol << 8) | length, or 0: walk `table`
  const std::uint8_t* table = nullptr;
  std::size_t table_size = 0;
};

struct CodingTables {
  std::array<std::uint8_t, kContextCount> classes;
  std::array<std::uint8_t, 256> escapes;
  std::array<SymbolCode, kContextCount> codes;
  SymbolCode class_code;
  SymbolCode length_alphabet;
  SymbolCode raw;
  // Room for every context's own code plus the class code and the length alphabet.
  static constexpr std::size_t kSlots = kContextCount + 2;
  std::size_t slots_used = 0;
  LookupTable raw_lookup;
  std::array<LookupTable, kSlots> lookups;
  std::array<DecodeTableBuffer, kSlots> tables;
};

// Builds the code of 256 code lengths (each 0..31) into the next free slot. A code that
// claims more than the whole code space, or one that a DecodeTable cannot express (256
// symbols of one length), is a bad archive. A code that leaves values free is accepted:
// the free values are refused when they turn up in the data.
DecodeStatus BuildSymbolCode(CodingTables& tables, std::span<const std::uint8_t, 256> lengths,
                             SymbolCode& code);

// The raw code: every symbol is 8 bits.
void PrepareRawCode(CodingTables& tables);

// The bit-by-bit walk of a DecodeTable: starting at length 0 with the code value 0 and the
// available count 1, a value at or above (available - count) is the symbol at that offset
// among the symbols of this length; otherwise one more bit is taken, the available count
// becomes 2 * (available - count) and the walk moves to the next length. `bits` holds the
// coming bits at its top (at least 31 of them). Returns the symbol with *used set to its
// code length, or -1 for a free code value with *used set to the number of bits after
// which the walk runs off the end of the table.
int WalkDecodeTable(const std::uint8_t* table, std::size_t size, std::uint64_t bits,
                    unsigned* used);

inline constexpr int kSymbolBad = -1;
inline constexpr int kSymbolEof = -2;

template <class Source>
[[gnu::noinline]] int DecodeSymbolSlow(BitReader<Source>& br, const SymbolCode& code) {
  unsigned used = 0;
  const int symbol = WalkDecodeTable(code.table, code.table_size, br.buffer, &used);
  // The walk reads one bit at a time: when the data ends first, that is the error.
  if (used > RealBitsLeft(br)) return kSymbolEof;
  if (symbol < 0) return kSymbolBad;
  ConsumeBits(br, used);
  return symbol;
}

// The next symbol of `code`, or kSymbolBad / kSymbolEof. The caller has refilled the
// reader (at least 31 bits unread).
template <class Source>
inline int DecodeSymbol(BitReader<Source>& br, const SymbolCode& code) {
  const unsigned entry = code.lookup[br.buffer >> (64 - kLookupBits)];
  const unsigned length = entry & 0x1F;
  if (length != 0) [[likely]] {
    ConsumeBits(br, length);
    return static_cast<int>(entry >> 8);
  }
  return DecodeSymbolSlow(br, code);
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

// Reads the table header of the stream: the all-raw flag, the class code and the classes,
// the escape section, the length alphabet and the code lengths of every context of class
// own, and leaves every context's code ready.
template <class Source>
DecodeStatus ReadCodingTables(BitReader<Source>& br, CodingTables& t) {
  t.slots_used = 0;
  PrepareRawCode(t);
  std::array<std::uint8_t, 256> lengths{};

  const bool all_raw = ReadBits(br, 1) != 0;
  if (all_raw) {
    t.classes.fill(kClassRaw);
  } else {
    for (unsigned v = 0; v < 4; ++v) lengths[v] = static_cast<std::uint8_t>(ReadBits(br, 3));
    DecodeStatus status = BuildSymbolCode(t, lengths, t.class_code);
    if (status != DecodeStatus::kOk) return Failed(br, status);
    for (unsigned c = 0; c < kContextCount; ++c) {
      RefillBits(br);
      const int s = DecodeSymbol(br, t.class_code);
      if (s < 0) return SymbolFailed(br, s);
      t.classes[c] = static_cast<std::uint8_t>(s);
    }
    // The shared code has to be a code: a shared SharedContext leaves nothing to share.
    if (t.classes[kSharedContext] == kClassShared) return Failed(br, DecodeStatus::kBadArchive);
  }

  // The packer always writes the escape flag 1; without it there would be no escape symbols.
  if (ReadBits(br, 1) == 0) return Failed(br, DecodeStatus::kBadArchive);
  t.escapes.fill(static_cast<std::uint8_t>(ReadBits(br, 8)));
  while (ReadBits(br, 1) != 0) {
    if (BitsOverrun(br)) return DecodeStatus::kEndOfData;
    const auto symbol = static_cast<std::uint8_t>(ReadBits(br, 8));
    t.escapes[ReadBits(br, 8)] = symbol;
  }

  if (!all_raw) {
    lengths.fill(0);
    const unsigned longest = ReadBits(br, 5);
    for (unsigned v = 0; v <= longest; ++v) lengths[v] = static_cast<std::uint8_t>(ReadBits(br, 4));
    const DecodeStatus status = BuildSymbolCode(t, lengths, t.length_alphabet);
    if (status != DecodeStatus::kOk) return Failed(br, status);
  }

  for (unsigned c = 0; c < kContextCount; ++c) {
    switch (t.classes[c]) {
      case kClassOwn: {
        // Symbols whose own byte context is absent have no code in the byte contexts and
        // in SharedContext; the length and distance contexts list every symbol.
        const bool skip_absent = c < 256 || c == kSharedContext;
        for (unsigned s = 0; s < 256; ++s) {
          if (skip_absent && t.classes[s] == kClassAbsent) {
            lengths[s] = 0;
            continue;
          }
          RefillBits(br);
          const int length = DecodeSymbol(br, t.length_alphabet);
          if (length < 0) return SymbolFailed(br, length);
          lengths[s] = static_cast<std::uint8_t>(length);
        }
        const DecodeStatus status = BuildSymbolCode(t, lengths, t.codes[c]);
        if (status != DecodeStatus::kOk) return Failed(br, status);
        break;
      }
      case kClassShared:
        break;  // takes the shared code below
      default:  // raw or absent: 8 raw bits
        t.codes[c] = t.raw;
        break;
    }
  }
  for (unsigned c = 0; c < kSharedContext; ++c) {
    if (t.classes[c] == kClassShared) t.codes[c] = t.codes[kSharedContext];
  }
  return BitsOverrun(br) ? DecodeStatus::kEndOfData : DecodeStatus::kOk;
}

}  // namespace mekzo
