// The DecodeTable of a prefix code and the canonical code values it implies. The packer
// builds it to assign codes and the unpacker to decode: one builder serves both, so the
// two sides always agree.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace mekzo {

// A count byte for length 0 (always 0), then per length L = 1, 2, ... a count byte n(L)
// and the n(L) symbols of length L in ascending order, up to the first length at which
// the code space is used up. Lengths above 31 are never sent, and the 16-bit available
// count wraps to 0 at most 16 lengths after the last one used, so 1 + 47 + 256 bytes
// always suffice.
inline constexpr std::size_t kMaxDecodeTableSize = 304;
using DecodeTableBuffer = std::array<std::uint8_t, kMaxDecodeTableSize>;

// Writes the table and returns its size in bytes; returns 0 when a length would hold 256
// symbols (all 256 symbols of length 8), which a count byte cannot express.
std::size_t BuildDecodeTable(std::span<const std::uint8_t, 256> lengths,
                             std::span<std::uint8_t, kMaxDecodeTableSize> table);

// The same table for lengths that are 0 outside `coded`, a list of symbols in ascending
// order whose lengths are at most 31; its work follows the listed symbols, not all 256:
// the unpacker builds one table for every code of a record, most of them over a few
// dozen symbols.
std::size_t BuildDecodeTable(std::span<const std::uint8_t, 256> lengths, std::span<const std::uint8_t> coded,
                             std::span<std::uint8_t, kMaxDecodeTableSize> table);

// The same with the length of each listed symbol at its place in the list, lengths[i]
// that of coded[i], and the symbols already counted per length: count[L] of them have
// length L, L = 0..31.
using LengthCounts = std::array<unsigned, 32>;
std::size_t BuildDecodeTable(std::span<const std::uint8_t> coded, std::span<const std::uint8_t> lengths,
                             const LengthCounts& count, std::span<std::uint8_t, kMaxDecodeTableSize> table);

}  // namespace mekzo
