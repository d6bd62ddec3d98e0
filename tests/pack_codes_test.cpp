// Code lengths, decode tables and code values of the packer's prefix codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "format/decode_table.h"
#include "pack/huffman.h"
#include "pack/stream_writer.h"

namespace mekzo {
namespace {

CodeLengths LengthsOf(const std::map<int, std::uint32_t>& counts) {
  std::array<std::uint32_t, 256> c{};
  for (auto [s, n] : counts) c[s] = n;
  CodeLengths lengths;
  HuffmanLengths(std::span<const std::uint32_t, 256>(c), lengths);
  return lengths;
}

std::vector<std::uint8_t> TableOf(const CodeLengths& lengths) {
  DecodeTableBuffer table;
  const std::size_t n = BuildDecodeTable(lengths, table);
  return std::vector<std::uint8_t>(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(n));
}

// The merge order written out as plainly as possible: a list of items, each a list of
// leaves, and a linear search for the place of every new group.
CodeLengths ReferenceLengths(const std::array<std::uint32_t, 256>& counts) {
  struct Entry {
    std::uint32_t count;
    int symbol;
  };
  std::vector<Entry> e;
  for (int s = 0; s < 256; ++s) e.push_back({counts[s], s});
  for (int h : {40, 13, 4, 1}) {
    for (int i = h; i < 256; ++i) {
      Entry t = e[i];
      int j = i - h;
      while (j >= 0 && t.count < e[j].count) {
        e[j + h] = e[j];
        j -= h;
      }
      e[j + h] = t;
    }
  }
  struct Item {
    std::uint64_t weight;
    std::vector<int> leaves;
  };
  std::vector<Item> items;
  for (const Entry& x : e)
    if (x.count != 0) items.push_back({x.count, {x.symbol}});
  CodeLengths lengths{};
  if (items.size() < 2) return lengths;
  while (items.size() >= 2) {
    Item g{items[0].weight + items[1].weight, items[0].leaves};
    g.leaves.insert(g.leaves.end(), items[1].leaves.begin(), items[1].leaves.end());
    for (int s : g.leaves) ++lengths[s];
    items.erase(items.begin(), items.begin() + 2);
    std::size_t at = 0;
    while (at < items.size() && items[at].weight < g.weight) ++at;
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), g);
  }
  return lengths;
}

TEST(HuffmanLengths, KnownCases) {
  // A new group goes ahead of items of equal weight; behind them would give 3,2,3,3,2,3.
  CodeLengths a = LengthsOf({{65, 1}, {66, 4}, {67, 1}, {68, 1}, {69, 4}, {70, 1}});
  EXPECT_EQ((std::vector<int>{a[65], a[66], a[67], a[68], a[69], a[70]}), (std::vector<int>{4, 2, 4, 4, 1, 4}));
  // The sort leaves equal counts in the order 49, 187, 227, 68, 202.
  CodeLengths b = LengthsOf({{49, 1}, {68, 1}, {187, 1}, {202, 1}, {227, 1}});
  EXPECT_EQ((std::vector<int>{b[49], b[68], b[187], b[202], b[227]}), (std::vector<int>{2, 3, 2, 2, 3}));
  CodeLengths c = LengthsOf({{97, 3}, {98, 9}});
  EXPECT_EQ(c[97], 1);
  EXPECT_EQ(c[98], 1);
  CodeTable codes;
  ASSERT_TRUE(CodeTableFromLengths(c, codes));
  EXPECT_EQ(codes[97].value, 0);
  EXPECT_EQ(codes[98].value, 1);
}

TEST(HuffmanLengths, NoCodewordForOneOrNoSymbol) {
  const CodeLengths lone = LengthsOf({{200, 1000}});
  EXPECT_EQ(std::count(lone.begin(), lone.end(), 0), 256);
  const CodeLengths none = LengthsOf({});
  EXPECT_EQ(TableOf(none), std::vector<std::uint8_t>(17, 0));
  CodeTable codes;
  ASSERT_TRUE(CodeTableFromLengths(none, codes));
  for (const CodeEntry& e : codes) EXPECT_EQ(e.length, 0);
}

TEST(HuffmanLengths, MatchesPlainReferenceOnTiesAndSkew) {
  std::minstd_rand rng(7);
  for (int round = 0; round < 1200; ++round) {
    std::array<std::uint32_t, 256> counts{};
    const int kind = round % 4;
    // From a handful of symbols to all of them: sparse and dense sets sort differently.
    const std::uint32_t in = 1 + static_cast<std::uint32_t>(round / 4) % 48;
    for (auto& v : counts) {
      const std::uint32_t r = static_cast<std::uint32_t>(rng());
      const bool present = (r >> 20) % 48 < in;
      if (kind == 0) v = present ? r % 4 : 0;                // many ties
      if (kind == 1) v = present ? 1 + r % 7 : 0;            // ties, no zero among the present
      if (kind == 2) v = present ? (round % 8 < 4 ? r % 60000 : r) : 0;  // wide
      if (kind == 3) v = present ? 1u << (r % 16) : 0;       // skewed
    }
    CodeLengths got;
    HuffmanLengths(std::span<const std::uint32_t, 256>(counts), got);
    ASSERT_EQ(got, ReferenceLengths(counts)) << round;
  }
  // Fibonacci counts give the deepest code a 16-bit total allows.
  std::array<std::uint32_t, 256> fib{};
  std::uint32_t x = 1, y = 1;
  for (int s = 0; s < 23; ++s) {
    fib[s] = x;
    const std::uint32_t z = x + y;
    x = y;
    y = z;
  }
  CodeLengths deep;
  HuffmanLengths(std::span<const std::uint32_t, 256>(fib), deep);
  EXPECT_EQ(deep, ReferenceLengths(fib));
  EXPECT_EQ(*std::max_element(deep.begin(), deep.end()), 22);
}

TEST(DecodeTable, LayoutAndCodeValues) {
  // A=1, B=2, C=3, D=3 with A < B < C < D as symbols.
  CodeLengths lengths{};
  lengths[10] = 1;
  lengths[20] = 2;
  lengths[30] = 3;
  lengths[40] = 3;
  const std::vector<std::uint8_t> table = TableOf(lengths);
  EXPECT_EQ(table, (std::vector<std::uint8_t>{0, 1, 10, 1, 20, 2, 30, 40}));
  const CodeTable codes = AssignCodes(table);
  EXPECT_EQ(codes[10].length, 1);
  EXPECT_EQ(codes[10].value, 0b1);
  EXPECT_EQ(codes[20].value, 0b01);
  EXPECT_EQ(codes[30].value, 0b000);
  EXPECT_EQ(codes[40].value, 0b001);
  EXPECT_EQ(codes[40].length, 3);
  EXPECT_EQ(codes[0].length, 0);
}

TEST(DecodeTable, AllLengthEightCannotBeSent) {
  CodeLengths eight;
  eight.fill(8);
  DecodeTableBuffer table;
  EXPECT_EQ(BuildDecodeTable(eight, table), 0u);
  CodeTable codes;
  EXPECT_FALSE(CodeTableFromLengths(eight, codes));
  EXPECT_TRUE(IsAllLengthEight(eight));
}

// The table built from a list of the symbols that may have a length is the table built
// from all 256: over codes made from counts, incomplete and over-full ones, lengths up to
// 31, lists with symbols of length 0 among them, and all 256 of length 8.
TEST(DecodeTable, ListedSymbolsGiveTheSameTable) {
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    CodeLengths lengths{};
    std::vector<std::uint8_t> coded;
    const unsigned listed = 1 + rng() % 256;
    const unsigned longest = round % 3 == 0 ? 31 : 1 + rng() % 16;
    for (unsigned s = 0; s < 256; ++s) {
      if (rng() % 256 >= listed) continue;
      coded.push_back(static_cast<std::uint8_t>(s));
      if (rng() % 4 != 0) lengths[s] = static_cast<std::uint8_t>(1 + rng() % longest);
    }
    if (round % 5 == 1) {
      // A code made from counts: complete.
      std::array<std::uint32_t, 256> counts{};
      for (const std::uint8_t s : coded) counts[s] = static_cast<std::uint32_t>(rng() % 1000);
      HuffmanLengths(std::span<const std::uint32_t, 256>(counts), lengths);
    }
    if (round == 0) {
      lengths.fill(8);
      coded.clear();
      for (unsigned s = 0; s < 256; ++s) coded.push_back(static_cast<std::uint8_t>(s));
    }
    DecodeTableBuffer whole{}, listed_table{};
    const std::size_t n = BuildDecodeTable(lengths, whole);
    ASSERT_EQ(BuildDecodeTable(lengths, coded, listed_table), n) << round;
    ASSERT_TRUE(std::equal(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n), listed_table.begin())) << round;
  }
}

// Every code made from counts is complete and prefix-free, and long codewords keep their
// value in the low 8 bits.
TEST(AssignCodes, CodesArePrefixFreeAndLongOnesFitEightBits) {
  std::minstd_rand rng(11);
  for (int round = 0; round < 100; ++round) {
    std::array<std::uint16_t, 256> counts{};
    const int used = 2 + static_cast<int>(rng() % 255);
    for (int k = 0; k < used; ++k) counts[rng() % 256] = static_cast<std::uint16_t>(1 + rng() % (round < 50 ? 3 : 250));
    if (round == 99) {  // steep counts: lengths up to 12 and beyond
      counts.fill(0);
      for (int s = 0; s < 14; ++s) counts[s] = static_cast<std::uint16_t>(1u << s);
      counts[14] = 1;
    }
    CodeTable codes;
    ASSERT_TRUE(BuildCodeTable(counts, codes));
    double kraft = 0;
    std::vector<std::pair<std::uint32_t, unsigned>> words;
    for (unsigned s = 0; s < 256; ++s) {
      if (counts[s] == 0) {
        EXPECT_EQ(codes[s].length, 0);
        continue;
      }
      ASSERT_GT(codes[s].length, 0);
      kraft += std::ldexp(1.0, -codes[s].length);
      words.push_back({codes[s].value, codes[s].length});
    }
    EXPECT_DOUBLE_EQ(kraft, 1.0);
    for (std::size_t i = 0; i < words.size(); ++i) {
      for (std::size_t j = 0; j < words.size(); ++j) {
        const auto [v1, l1] = words[i];
        const auto [v2, l2] = words[j];
        if (i != j && l1 <= l2) {
          EXPECT_NE(v2 >> (l2 - l1), v1) << "a prefix of another codeword";
        }
      }
    }
    if (round == 99) {
      EXPECT_EQ(codes[0].length, 14);
    }
  }
}

TEST(SmallAlphabetLengths, LoneSymbolAndLengthLimit) {
  std::array<std::uint32_t, 256> counts{};
  counts[3] = 259;
  CodeLengths lengths;
  SmallAlphabetLengths(counts, 7, lengths);
  EXPECT_EQ(lengths[3], 1);
  EXPECT_EQ(std::count(lengths.begin(), lengths.end(), 0), 255);

  // Fibonacci counts would give lengths up to 22; halving them flattens the code to 15.
  counts.fill(0);
  std::uint32_t x = 1, y = 1;
  for (int s = 0; s < 23; ++s) {
    counts[s] = x;
    const std::uint32_t z = x + y;
    x = y;
    y = z;
  }
  SmallAlphabetLengths(counts, 15, lengths);
  EXPECT_LE(*std::max_element(lengths.begin(), lengths.end()), 15);
  std::array<std::uint32_t, 256> halved = counts;
  CodeLengths direct;
  for (;;) {
    HuffmanLengths(std::span<const std::uint32_t, 256>(halved), direct);
    if (*std::max_element(direct.begin(), direct.end()) <= 15) break;
    for (auto& v : halved) v = (v + 1) >> 1;
  }
  EXPECT_EQ(lengths, direct);
  for (int s = 0; s < 23; ++s) EXPECT_GT(lengths[s], 0);
}

}  // namespace
}  // namespace mekzo
