// Prefix codes of the coded stream: code lengths from counts, and the code values that the
// DecodeTable of those lengths implies. Only lengths travel in the stream; the unpacker
// derives the same values from the same table, so the rule here is the one it uses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "format/decode_table.h"

namespace mekzo {

// A symbol without codeword has length 0 and value 0. Values fit 8 bits: a codeword longer
// than 8 bits has zeros above its low 8 bits, the longest codewords being the smallest.
struct CodeEntry {
  std::uint8_t length = 0;
  std::uint8_t value = 0;
};
using CodeTable = std::array<CodeEntry, 256>;
using CodeLengths = std::array<std::uint8_t, 256>;

// The code lengths of 256 counts, merged in the one order that every build of the packer
// uses: a diminishing-increment sort by count, then the two lightest items merged and the
// group put back ahead of items of equal weight. Weights are summed exactly. A lone
// nonzero count gets length 0, as do all zero counts.
void HuffmanLengths(std::span<const std::uint32_t, 256> counts, std::span<std::uint8_t, 256> lengths);
void HuffmanLengths(std::span<const std::uint16_t, 256> counts, std::span<std::uint8_t, 256> lengths);

// The code values implied by a DecodeTable: at each length the codewords of that length
// take the largest values that shorter codewords leave free, in ascending symbol order.
CodeTable AssignCodes(std::span<const std::uint8_t> table);

// BuildDecodeTable of the lengths, then AssignCodes of that table. False when the lengths
// cannot be sent (all 256 symbols of length 8).
bool CodeTableFromLengths(std::span<const std::uint8_t, 256> lengths, CodeTable& codes);

// HuffmanLengths of a context's counts, then CodeTableFromLengths.
bool BuildCodeTable(std::span<const std::uint16_t, 256> counts, CodeTable& codes);

// True when all 256 lengths are 8: a code whose count byte would be 256.
bool IsAllLengthEight(std::span<const std::uint8_t, 256> lengths);

}  // namespace mekzo
