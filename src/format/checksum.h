// Checksum32: the sum of the data's little-endian 32-bit words with end-around carry.
// It is what every file record carries and what the listing heads "CRC-32".
#pragma once

#include <cstdint>
#include <span>

namespace mekzo {

struct Checksum32 {
  std::uint64_t sum = 0;      // carries are folded back only at the end: the value is the same
  std::uint32_t pending = 0;  // the 0..3 bytes that do not yet fill a word, low byte first
  unsigned pending_count = 0;
};

void AddToChecksum(Checksum32& checksum, std::span<const std::uint8_t> bytes);
std::uint32_t FinishChecksum(const Checksum32& checksum);
std::uint32_t ChecksumOf(std::span<const std::uint8_t> bytes);

}  // namespace mekzo
