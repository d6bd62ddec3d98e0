/*
 * Pins the 32-bit checksum to hand-worked values, then checks that feeding the same bytes
 * piecewise through AddToChecksum and FinishChecksum matches one ChecksumOf call.
 */
#include <gtest/gtest.h>

#include <vector>

#include "format/checksum.h"

namespace mekzo {
namespace {

std::uint32_t Sum(std::vector<std::uint8_t> bytes) { return ChecksumOf(bytes); }

TEST(Checksum32, KnownValues) {
  EXPECT_EQ(Sum({}), 0u);
  // Bytes form little-endian words; a short last word counts as zero-filled at the top.
  EXPECT_EQ(Sum({'a', 'b', 'c'}), 0x00636261u);
  // FFFFFFFF + FFFFFFFF = 1FFFFFFFE, and adding the carry back gives FFFFFFFF, not FFFFFFFE.
  EXPECT_EQ(Sum(std::vector<std::uint8_t>(8, 0xFF)), 0xFFFFFFFFu);
  EXPECT_EQ(Sum({1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}), 1u);
  // The first fold of the carries carries again: FFFFFFFF FFFFFFFF 00000001 give 1.
  EXPECT_EQ(Sum({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}), 1u);
  EXPECT_EQ(Sum(std::vector<std::uint8_t>(8, 0)), 0u);
}

TEST(Checksum32, PiecesGiveTheSameValue) {
  std::vector<std::uint8_t> data(40000);
  std::uint32_t x = 12345;
  for (auto& b : data) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  const std::uint32_t whole = ChecksumOf(data);
  // Sizes not divisible by 4 split words between calls, so the running state must remember its
  // place within a word.
  for (std::size_t piece : {1u, 3u, 4u, 5u, 12u, 4101u, 17000u}) {
    Checksum32 c;
    for (std::size_t i = 0; i < data.size(); i += piece)
      AddToChecksum(c, std::span(data).subspan(i, std::min(piece, data.size() - i)));
    EXPECT_EQ(FinishChecksum(c), whole) << piece;
  }
}

}  // namespace
}  // namespace mekzo
