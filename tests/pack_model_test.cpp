// Context statistics, class selection and the final tables.
#include <gtest/gtest.h>

#include <random>

#include "pack_test_support.h"

namespace mekzo {
namespace {

using test::Bytes;

TEST(QuarterLog, KnownValues) {
  const std::pair<std::uint16_t, unsigned> cases[] = {{0, 0},  {1, 0},   {2, 4},   {3, 7},    {4, 8},
                                                       {7, 12}, {8, 12}, {15, 17}, {16, 16}, {65535, 65}};
  for (auto [x, q] : cases) EXPECT_EQ(QuarterLog(x), q) << x;
}

TEST(RarestSymbol, LowestAmongEqualSmallest) {
  std::array<std::uint16_t, 256> counts;
  counts.fill(5);
  counts[9] = 2;
  counts[7] = 2;
  EXPECT_EQ(RarestSymbol(counts), 7);
}

TEST(EstimateOwnCost, OneSymbolCostsItsCount) {
  for (int s : {0, 97, 255}) {
    std::array<std::uint16_t, 256> counts{};
    counts[s] = 1000;
    EXPECT_EQ(EstimateOwnCost(1000, counts), 1000);
  }
  std::array<std::uint16_t, 256> two{};
  two[1] = 8;
  two[2] = 8;
  // QuarterLog(16) + 1 - QuarterLog(8) = 5 per symbol: 80 / 32 rounds half up to 3.
  EXPECT_EQ(EstimateOwnCost(16, two), 3);
}

TEST(GatherStatistics, Budgets) {
  const std::uint8_t e = 0x23;
  auto m = std::make_unique<ContextModel>();
  ResetContextModel(*m, e);
  const Bytes token = {0x61, e, 4, 7, 0, 0x62, 0x63};
  EXPECT_EQ(GatherStatistics(*m, token, 0).remaining, 0);
  EXPECT_EQ(m->stats[0x61].total, 0);

  const GatherResult r = GatherStatistics(*m, token, 3);
  EXPECT_EQ(r.remaining, -2);
  EXPECT_EQ(r.context, 0x62);  // the token's last byte, itself not counted
  EXPECT_EQ(m->stats[0x61].escapes, 1);
  EXPECT_EQ(m->stats[kLengthContext].counts[4], 1);
  EXPECT_EQ(m->stats[kLengthContext].counts[0], 1);
  EXPECT_EQ(m->stats[kDistanceContext].counts[7], 1);
  EXPECT_EQ(m->stats[0x62].total, 0);

  const Bytes escaped = {0x61, e, 0, 0x62};
  const GatherResult l = GatherStatistics(*m, escaped, 1);
  EXPECT_EQ(l.remaining, -1);
  EXPECT_EQ(l.context, e);
  EXPECT_EQ(m->stats[0x61].counts[e], 1);

  // After a token, the next item counts in the context of the token's last byte.
  ResetContextModel(*m, e);
  GatherStatistics(*m, token, 6);
  EXPECT_EQ(m->stats[0x62].counts[0x63], 1);
}

TEST(CountEvent, SaturatedContextCountsOnlyNewSymbols) {
  const std::uint8_t e = 0xFF;
  auto m = std::make_unique<ContextModel>();
  ResetContextModel(*m, e);
  // Context 'a' alternates with 'b': 'a' is followed by 'b' only.
  Bytes stream;
  for (int k = 0; k < 140000; ++k) stream.push_back(k % 2 ? 'b' : 'a');
  for (int s = 0; s < 256; ++s) {
    if (s == e) continue;
    stream.push_back('a');
    stream.push_back(static_cast<std::uint8_t>(s));
  }
  GatherStatistics(*m, stream, static_cast<int>(stream.size() - 1));
  const ContextStats& a = m->stats['a'];
  EXPECT_EQ(a.counts['b'], kSaturatedTotal);
  EXPECT_EQ(a.counts['c'], 1);
  EXPECT_EQ(a.total, kSaturatedTotal + 254);  // every value but 'b' and the EscapeByte
  EXPECT_LE(a.total, 65535);
}

// The plain reading of a stream: every item in the context left by the item before it.
std::unique_ptr<ContextModel> ReferenceCounts(const Bytes& stream, std::uint8_t e) {
  auto m = std::make_unique<ContextModel>();
  ResetContextModel(*m, e);
  std::size_t at = 1;
  std::uint8_t c = stream[0];
  auto count = [](ContextStats& st, std::uint16_t& v) {
    if (st.total >= kSaturatedTotal && v != 0) return;
    ++v;
    ++st.total;
  };
  while (at < stream.size()) {
    const std::uint8_t x = stream[at];
    if (x != e) {
      count(m->stats[c], m->stats[c].counts[x]);
      c = x;
      at += 1;
    } else if (stream[at + 1] == 0) {
      count(m->stats[c], m->stats[c].counts[e]);
      c = e;
      at += 2;
    } else {
      count(m->stats[c], m->stats[c].escapes);
      count(m->stats[kLengthContext], m->stats[kLengthContext].counts[stream[at + 1]]);
      count(m->stats[kLengthContext], m->stats[kLengthContext].counts[stream[at + 3]]);
      count(m->stats[kDistanceContext], m->stats[kDistanceContext].counts[stream[at + 2]]);
      c = stream[at + 4];
      at += 5;
    }
  }
  return m;
}

// Chunks of 1024 bytes end anywhere inside items; the counts come out as if the stream
// were read in one piece, also when an escaped literal ends a chunk.
TEST(StatisticsPass, ChunkingDoesNotChangeTheCounts) {
  std::minstd_rand rng(3);
  const std::uint8_t e = 0x00;
  for (int round = 0; round < 20; ++round) {
    Bytes data(20000 + rng() % 5000);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng() % 8 == 0 ? 0 : 'a' + rng() % 3);
    const Bytes stream = test::March(data, e, 3);
    const auto want = ReferenceCounts(stream, e);
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1024}, stream.size()}) {
      auto got = std::make_unique<ContextModel>();
      ResetContextModel(*got, e);
      StatisticsPass pass;
      for (std::size_t at = 0; at < stream.size(); at += piece)
        pass.Feed(*got, std::span(stream).subspan(at, std::min(piece, stream.size() - at)));
      pass.Finish(*got);
      for (int c = 0; c < kContextCount; ++c) {
        ASSERT_EQ(got->stats[c].total, want->stats[c].total) << c;
        ASSERT_EQ(got->stats[c].escapes, want->stats[c].escapes) << c;
        ASSERT_EQ(got->stats[c].counts, want->stats[c].counts) << c;
      }
    }
  }
}

TEST(FinishStatistics, ClassesAndEscapeSymbols) {
  auto m = std::make_unique<ContextModel>();
  const std::uint8_t e = 0x40;
  ResetContextModel(*m, e);
  for (int s = 0; s < 256; ++s) m->stats[1].counts[s] = 1;  // rarest count 1
  m->stats[1].counts[e] = 3;                                  // 1 + 2 >= 3: the EscapeByte
  m->stats[1].total = 258;
  for (int s = 0; s < 256; ++s) m->stats[2].counts[s] = 1;
  m->stats[2].counts[e] = 4;  // 1 + 2 < 4: the rarest symbol, 0
  m->stats[2].total = 259;
  m->stats[3].counts['x'] = 74;
  m->stats[3].total = 74;
  m->stats[4].counts['x'] = 75;
  m->stats[4].total = 75;
  for (int s = 0; s <= e; ++s) m->stats[6].counts[s] = 3;  // symbols 0..e: e + 1 is the first unseen
  m->stats[6].counts[e] = 10;
  m->stats[6].total = 3 * e + 10;
  FinishStatistics(*m);
  EXPECT_EQ(m->escape_symbols[6], e + 1);
  EXPECT_EQ(m->escape_symbols[1], e);
  EXPECT_EQ(m->escape_symbols[2], 0);
  EXPECT_EQ(m->classes[3], kClassRaw);
  EXPECT_EQ(m->stats[3].gain, -1);
  EXPECT_EQ(m->classes[4], kClassShared);
  EXPECT_EQ(m->stats[4].gain, -75);  // one symbol: never worth an own code
  EXPECT_EQ(m->classes[5], kClassAbsent);
  EXPECT_EQ(m->escape_symbols[5], e);
  EXPECT_EQ(m->classes[kDistanceContext], kClassAbsent);
}

TEST(SelectClasses, SingleByteStreamEndsRaw) {
  auto m = std::make_unique<ContextModel>();
  test::ModelStream(*m, Bytes{0x41}, 0x00);
  for (int c = 0; c < kSharedContext; ++c) EXPECT_EQ(m->classes[c], kClassAbsent) << c;
  EXPECT_EQ(m->classes[kSharedContext], kClassAbsent);
  EXPECT_EQ(std::count(m->shared_lengths.begin(), m->shared_lengths.end(), 0), 256);
}

// Long streams overflow 16-bit sums in the shared context: the merged counts are scaled so
// that their total fits, no nonzero count dropping to 0.
TEST(MergeShared, ExactSumsScaledToSixteenBits) {
  auto m = std::make_unique<ContextModel>();
  ResetContextModel(*m, 0);
  for (int c = 0; c < 4; ++c) {
    m->classes[c] = kClassShared;
    m->stats[c].counts[10] = 30000;
    m->stats[c].counts[11] = 1;
    m->stats[c].escapes = 2;
    m->stats[c].total = 30003;
  }
  FinishStatistics(*m);  // lists the symbols each context counted
  MergeShared(*m, 0);
  const ContextStats& sh = m->stats[kSharedContext];
  // Exact: 120000, 4 and 8, 120012 in all; k = 1 gives 60000 + 2 + 4 = 60006.
  EXPECT_EQ(sh.counts[10], 60000);
  EXPECT_EQ(sh.counts[11], 2);
  EXPECT_EQ(sh.escapes, 4);
  EXPECT_EQ(sh.total, 60006);
  m->stats[0].counts[12] = 1;
  m->stats[0].total = 30004;
  for (int c = 4; c < 8; ++c) m->stats[c] = m->stats[1];
  FinishStatistics(*m);
  for (int c = 0; c < 8; ++c) ASSERT_EQ(m->classes[c], kClassShared);
  MergeShared(*m, 0);
  // 240000 needs k = 2: 60000, 2, 1 (a lone count stays 1) and escapes 4.
  EXPECT_EQ(sh.counts[10], 60000);
  EXPECT_EQ(sh.counts[11], 2);
  EXPECT_EQ(sh.counts[12], 1);
  EXPECT_EQ(sh.escapes, 4);
  EXPECT_EQ(sh.total, 60007);
}

// Streams of every kind through one model, as a packer of many files uses it, and each
// through a fresh one: the same counts, classes, escape symbols, codes and coded bytes.
// After FinishStatistics the listed symbols and the escape symbols are those of plain
// loops over all 256 counts.
TEST(ClassifyContexts, ReusedModelGivesWhatAFreshOneGives) {
  std::minstd_rand rng(11);
  std::vector<Bytes> files;
  for (int k = 0; k < 24; ++k) {
    const std::size_t size = 10 + rng() % (k % 3 == 0 ? 60000 : 3000);
    Bytes f(size);
    const unsigned kind = k % 4;
    const unsigned alphabet = 2 + static_cast<unsigned>(rng() % 254);
    for (auto& b : f) {
      const unsigned r = static_cast<unsigned>(rng());
      if (kind == 0) b = static_cast<std::uint8_t>(r % alphabet);                   // uniform, many ties
      if (kind == 1) b = static_cast<std::uint8_t>(r % 7 == 0 ? r >> 8 : 'a' + r % 3);  // sparse contexts
      if (kind == 2) b = static_cast<std::uint8_t>(r >> 5);                         // dense contexts
      if (kind == 3) b = static_cast<std::uint8_t>("the cat sat on a mat "[r % 21]);  // text, matches
    }
    files.push_back(std::move(f));
  }
  auto reused = std::make_unique<ContextModel>();
  for (const Bytes& f : files) {
    const test::Parameters prm = test::ChooseParameters(f);
    const Bytes stream = test::March(f, prm.escape, prm.min_match);
    ResetContextModel(*reused, prm.escape);
    StatisticsPass pass;
    pass.Feed(*reused, stream);
    pass.Finish(*reused);
    FinishStatistics(*reused);
    for (int c = 0; c < 256; ++c) {
      const ContextStats& st = reused->stats[c];
      if (st.total == 0) continue;
      std::vector<std::uint8_t> listed;
      for (int s = 0; s < 256; ++s)
        if (st.counts[s] != 0) listed.push_back(static_cast<std::uint8_t>(s));
      ASSERT_EQ(std::vector<std::uint8_t>(reused->seen[c].begin(), reused->seen[c].begin() + reused->seen_count[c]),
                listed);
      int rarest = 0;
      for (int s = 1; s < 256; ++s)
        if (st.counts[s] < st.counts[rarest]) rarest = s;
      const int escape = st.counts[rarest] + 2 >= st.counts[prm.escape] ? prm.escape : rarest;
      ASSERT_EQ(reused->escape_symbols[c], escape) << c;
    }
    for (int a : {0, 1, 0}) SelectClasses(*reused, a);
    PrepareTables(*reused);

    auto fresh = std::make_unique<ContextModel>();
    test::ModelStream(*fresh, stream, prm.escape);
    for (int c = 0; c < kContextCount; ++c) {
      ASSERT_EQ(reused->stats[c].total, fresh->stats[c].total) << c;
      ASSERT_EQ(reused->stats[c].counts, fresh->stats[c].counts) << c;
      if (reused->classes[c] == kClassOwn && c != kSharedContext) {
        ASSERT_EQ(reused->own_lengths[c], fresh->own_lengths[c]) << c;
      }
    }
    ASSERT_EQ(reused->classes, fresh->classes);
    ASSERT_EQ(reused->escape_symbols, fresh->escape_symbols);
    ASSERT_EQ(reused->shared_lengths, fresh->shared_lengths);
    auto work = std::make_unique<StreamWork>();
    test::VectorSource source{stream};
    test::VectorSink sink;
    ASSERT_EQ(WriteStream(*reused, prm.min_match, source, sink, stream.size(), *work).status, StreamStatus::kOk);
    EXPECT_EQ(sink.bytes, test::Code(stream, prm.escape, prm.min_match)) << f.size();
  }
}

// A code giving all 256 symbols length 8 cannot be sent: such a context goes raw, even
// though its estimated gain is positive.
TEST(PrepareTables, AllLengthEightCodeGoesRaw) {
  auto m = std::make_unique<ContextModel>();
  ResetContextModel(*m, 0xFF);
  ContextStats& st = m->stats[5];
  for (int s = 0; s < 256; ++s) st.counts[s] = s < 112 ? 237 : 119;
  st.counts[0xFF] = 119;
  st.total = 0;
  for (auto v : st.counts) st.total = static_cast<std::uint16_t>(st.total + v);
  FinishStatistics(*m);
  EXPECT_GT(m->stats[5].gain, 0);
  SelectClasses(*m, 0);
  SelectClasses(*m, 1);
  SelectClasses(*m, 0);
  EXPECT_EQ(m->classes[5], kClassOwn);
  PrepareTables(*m);
  EXPECT_EQ(m->classes[5], kClassRaw);
}

}  // namespace
}  // namespace mekzo
