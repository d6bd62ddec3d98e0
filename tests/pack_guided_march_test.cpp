// The first pass guided by stretch parses made apart: the same stream in the same blocks
// as MarchFile, whatever the stretches and however their parses meet the pass's own.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "corpus.h"
#include "generators.h"
#include "pack/guided_march.h"
#include "pack/segment_parse.h"
#include "pack_test_support.h"

namespace mekzo {
namespace {

using test::Bytes;

// Every stretch of `length` bytes parsed beforehand, running `overlap` bytes on.
class AllStretches {
 public:
  AllStretches(const Bytes& file, unsigned min_match, std::size_t length, std::size_t overlap) {
    auto work = std::make_unique<SegmentWork>();
    const std::size_t n = file.size();
    for (std::size_t s = 0; s < n; s += length) {
      Stretch st;
      st.start = s;
      const std::size_t stop = s + length >= n ? n : std::min(n, s + length + overlap);
      const std::size_t from = s - std::min<std::size_t>(s, kMaxDistance);
      const std::size_t to = std::min(n, stop + min_match + 256);
      st.data.assign(file.begin() + static_cast<std::ptrdiff_t>(from), file.begin() + static_cast<std::ptrdiff_t>(to));
      st.data.resize(st.data.size() + kDataPadding, 0);
      st.words.resize(SegmentWordsFor(stop - s, min_match));
      const SegmentInput in{st.data.data(), to - from, from, n, s - from, stop - from};
      const SegmentParse parse = ParseSegment(*work, in, min_match, st.words.data());
      EXPECT_LE(parse.words, st.words.size());
      EXPECT_GE(parse.end, stop);
      st.cursor = SegmentCursor(st.words.data(), parse.words, s, parse.end, min_match);
      stretches_.push_back(std::move(st));
    }
  }

  std::size_t Count() const { return stretches_.size(); }
  std::uint64_t Start(std::size_t i) const { return stretches_[i].start; }
  SegmentCursor& Cursor(std::size_t i) {
    EXPECT_FALSE(stretches_[i].released);
    return stretches_[i].cursor;
  }
  void Release(std::size_t i) {
    EXPECT_FALSE(stretches_[i].released);
    stretches_[i].released = true;
  }

 private:
  struct Stretch {
    std::uint64_t start = 0;
    Bytes data;
    std::vector<std::uint32_t> words;
    SegmentCursor cursor;
    bool released = false;
  };
  std::vector<Stretch> stretches_;
};

struct GuidedRun {
  Bytes stream;
  std::vector<std::size_t> blocks;
  std::uint32_t checksum = 0;
  GuidedResult result;
};

GuidedRun RunGuided(const Bytes& file, std::uint8_t escape, unsigned min_match, std::size_t length,
                    std::size_t overlap) {
  AllStretches stretches(file, min_match, length, overlap);
  StretchGuide<AllStretches> guide(stretches);
  auto work = std::make_unique<FirstPassWork>();
  test::VectorSource source{file, 0, 5000};
  test::VectorSink sink;
  GuidedRun run;
  run.result = MarchGuided(*work, source, sink, guide, escape, min_match);
  run.stream = std::move(sink.bytes);
  run.blocks = std::move(sink.blocks);
  run.checksum = run.result.march.checksum;
  return run;
}

// Compares the guided pass with MarchFile for every shortest match length and a few
// stretch lengths, the smallest ones giving many stretch edges.
void ExpectSameAsMarchFile(const Bytes& file, const std::string& what) {
  const std::uint8_t escape = LeastFrequentByte(file);
  for (unsigned min_match = 3; min_match <= 6; ++min_match) {
    auto work = std::make_unique<FirstPassWork>();
    test::VectorSource source{file};
    test::VectorSink sink;
    const MarchResult want = MarchFile(*work, source, sink, escape, min_match);
    for (const auto& [length, overlap] : {std::pair<std::size_t, std::size_t>{30000, 2000}, {65536, 8192},
                                          {300000, 32768}}) {
      const GuidedRun got = RunGuided(file, escape, min_match, length, overlap);
      ASSERT_EQ(got.result.march.status, MarchStatus::kOk);
      ASSERT_EQ(got.stream, sink.bytes) << what << ", shortest match " << min_match << ", stretches of " << length;
      ASSERT_EQ(got.blocks, sink.blocks) << what;
      ASSERT_EQ(got.checksum, want.checksum) << what;
      ASSERT_EQ(got.result.march.bytes_read, file.size()) << what;
    }
  }
}

Bytes Text(std::string_view s) { return test::ToBytes(s); }

// Copies of one block of two letters: every match is of the longest length, so that a
// stretch's parse and the pass's own are out of step for good, and are searched again.
Bytes CopiesOfABlock(std::size_t block, std::size_t size) {
  const Bytes b = test::RandomBytes(block, 13, 2);
  Bytes f(size);
  for (std::size_t i = 0; i < size; ++i) f[i] = static_cast<std::uint8_t>('a' + b[i % block]);
  return f;
}

// Runs of one value whose matches of the longest length end at every offset around the
// window's edges, so that positions are filed before their last byte is read.
Bytes RunsAtWindowEdges(unsigned seed) {
  Bytes f = test::RandomBytes(120000, seed, 255);
  for (auto& b : f) b = static_cast<std::uint8_t>(b + 1);
  for (std::size_t at = 16000, k = 0; at + 2000 < f.size(); at += 8300 + 37 * k, ++k) {
    std::fill_n(f.begin() + static_cast<std::ptrdiff_t>(at), 700 + 13 * k, static_cast<std::uint8_t>(k % 3 == 0 ? 0 : 'a'));
    f[at + 700 + 13 * k] = 0x41;
    // A later copy of the bytes around the run's end, which a misfiled position would match.
    std::copy_n(f.begin() + static_cast<std::ptrdiff_t>(at + 690 + 13 * k), 60,
                f.begin() + static_cast<std::ptrdiff_t>(at + 4000));
  }
  return f;
}

TEST(MarchGuided, SameAsMarchFileOnGeneratedInputs) {
  const std::vector<std::pair<std::string, Bytes>> inputs = {
      {"one byte", Bytes{7}},
      {"zeros", Bytes(200000, 0)},
      {"run of a", Bytes(150001, 'a')},
      {"random", test::RandomBytes(150000, 3)},
      {"two letters", test::RandomBytes(150000, 4, 2)},
      {"periodic", [] {
         Bytes b(180000);
         for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>("MEKZO-packs-"[i % 12]);
         return b;
       }()},
      {"words", Text(test::Words(250000, 5))},
      {"letters", Text(test::Letters(200000, 6))},
      {"repeats", test::RepetitiveBytes(300000, 7)},
      {"repeats 2", test::RepetitiveBytes(260000, 8)},
      {"copies of a block", CopiesOfABlock(4000, 240000)},
      {"runs at window edges", RunsAtWindowEdges(9)},
      {"runs at window edges 2", RunsAtWindowEdges(10)},
  };
  for (const auto& [what, file] : inputs) ExpectSameAsMarchFile(file, what);
}

// Sizes at every edge of the window and of the stretches.
TEST(MarchGuided, SameAsMarchFileAroundWindowAndStretchSizes) {
  const Bytes text = Text(test::Words(100000, 11));
  for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{16999}, std::size_t{17000},
                        std::size_t{17001}, std::size_t{25191}, std::size_t{25192}, std::size_t{29999},
                        std::size_t{30000}, std::size_t{30001}, std::size_t{32000}, std::size_t{65535},
                        std::size_t{65536}, std::size_t{65537}, std::size_t{100000}}) {
    ExpectSameAsMarchFile(Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n)),
                          "words of " + std::to_string(n));
  }
}

// The fixtures of the first pass's own tests: a position filed before its last byte was
// read, which a later string only it could match finds, and one before a repeating match.
TEST(MarchGuided, SameAsMarchFileAroundMisfiledPositions) {
  for (unsigned seed = 21; seed < 25; ++seed) {
    const unsigned maxlen = 6 + 254;
    Bytes f = test::RandomBytes(60000, seed, 255);
    for (auto& b : f) b = static_cast<std::uint8_t>(b + 1);
    const std::size_t run = 17000 - 2 - maxlen;
    std::fill(f.begin() + static_cast<std::ptrdiff_t>(run), f.begin() + 17000, 0);
    f[21000] = 0;
    f[21001] = 0;
    std::copy_n(f.begin() + 17000, 40, f.begin() + 21002);
    ExpectSameAsMarchFile(f, "misfiled, seed " + std::to_string(seed));

    Bytes g = test::RandomBytes(60000, seed, 255);
    for (auto& b : g) b = static_cast<std::uint8_t>(b + 1);
    std::fill(g.begin() + 16741, g.begin() + 17000, 0);
    g[17000] = 0x41;
    for (std::size_t i = 17010; i < 17210; ++i) g[i] = g[i - 15];
    std::copy(g.begin() + 17013, g.begin() + 17210, g.begin() + 20000);
    ExpectSameAsMarchFile(g, "misfiled before a repeating match, seed " + std::to_string(seed));
  }
}

// Text meets the stretch parses within a few tokens: nearly every token is taken from them.
TEST(MarchGuided, TextIsTakenFromTheStretches) {
  const Bytes file = Text(test::Words(400000, 12));
  const GuidedRun run = RunGuided(file, LeastFrequentByte(file), 4, 65536, 8192);
  EXPECT_LT(run.result.searched * 100, run.result.guided);
}

TEST(MarchGuided, SameAsMarchFileOnCorpus) {
  const auto files = test::CorpusPaths();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ExpectSameAsMarchFile(file, path.filename().string());
  }
}

}  // namespace
}  // namespace mekzo
