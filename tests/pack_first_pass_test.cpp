// The first pass and the two sample analyses. The fast pass is checked against a plain
// transcription of the hash-chain algorithm over many inputs: exactness is the point.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <fstream>
#include <random>

#include "pack_test_support.h"
#include "corpus.h"
#include "generators.h"

namespace mekzo {
namespace {

using test::Bytes;

// ------------------------------------------------------------------ the plain reference
// A 17000-byte window that slides by moving its bytes and its link entries, 16-bit stamps
// and links, byte-by-byte comparisons; bytes beyond the data held read as 0.
class ReferencePass {
 public:
  ReferencePass(unsigned table_size, unsigned shortest) : link_(table_size), shortest_(shortest) {
    for (auto& h : head_) h = 0xE000;
  }

  std::uint8_t At(const std::vector<std::uint8_t>& data, std::size_t end, std::size_t i) const {
    return i < end ? data[i] : 0;
  }

  unsigned File(const std::vector<std::uint8_t>& data, std::size_t end, std::size_t p) {
    const unsigned b0 = At(data, end, p), b1 = At(data, end, p + 1), b2 = At(data, end, p + 2);
    const unsigned x = (((b1 << 1) | (b1 >> 7)) + b2) % 256;
    const unsigned h = (b0 + 256 * x) % 32768;
    const std::uint16_t old = head_[h];
    head_[h] = stamp_;
    unsigned d = static_cast<std::uint16_t>(stamp_ - old);
    if (d == 0) d = 8192;
    link_[p] = static_cast<std::uint16_t>(d);
    return d;
  }

  // Returns {length, distance}; length 0 for no match.
  std::pair<unsigned, unsigned> Search(const std::vector<std::uint8_t>& data, std::size_t end, std::size_t p,
                                       unsigned maxlen) {
    unsigned d = File(data, end, p);
    unsigned best = shortest_ - 1;
    unsigned found = 0;
    while (d <= 8191) {
      unsigned len = 0;
      while (len < maxlen && At(data, end, p + len) == At(data, end, p - d + len)) ++len;
      if (len > best) {
        best = len;
        found = d;
        if (best >= maxlen) break;
      }
      d = d + link_[p - d];
      if (d > 65535) break;
    }
    if (best >= shortest_ && found != 0) return {best, found};
    return {0, 0};
  }

  void Advance() { ++stamp_; }
  std::vector<std::uint16_t>& link() { return link_; }

 private:
  std::array<std::uint16_t, 32768> head_;
  std::vector<std::uint16_t> link_;
  std::uint16_t stamp_ = 0;
  unsigned shortest_;
};

Bytes ReferenceMarch(const Bytes& file, std::uint8_t e, unsigned p_min) {
  ReferencePass pass(17000, p_min);
  std::vector<std::uint8_t> window(17000);
  std::size_t read = 0;
  auto fill = [&](std::size_t at, std::size_t want) {
    const std::size_t n = std::min(want, file.size() - read);
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(read), n, window.begin() + static_cast<std::ptrdiff_t>(at));
    read += n;
    return n;
  };
  Bytes out;
  unsigned maxlen = p_min + 254;
  std::size_t end = fill(0, 17000);
  std::size_t p = 0;
  bool first = true;
  while (p != end) {
    const std::size_t r = end - p;
    if (r <= maxlen) {
      if (end < 17000) {
        maxlen = static_cast<unsigned>(r);
      } else {
        const std::size_t s = p - 8191;
        for (std::size_t i = s; i < end; ++i) {
          window[i - s] = window[i];
          pass.link()[i - s] = pass.link()[i];
        }
        end -= s;
        p = 8191;
        end += fill(end, 17000 - end);
        continue;
      }
    }
    const auto [len, dist] = pass.Search(window, end, p, maxlen);
    if (len != 0) {
      out.push_back(e);
      out.push_back(static_cast<std::uint8_t>(len - p_min + 1));
      out.push_back(static_cast<std::uint8_t>(dist % 256));
      out.push_back(static_cast<std::uint8_t>(dist / 256));
      out.push_back(window[p + len - 1]);
      pass.Advance();
      for (unsigned i = 1; i < len; ++i) {
        pass.File(window, end, p + i);
        pass.Advance();
      }
      p += len;
    } else {
      const std::uint8_t b = window[p];
      out.push_back(b);
      if (b == e && !first) out.push_back(0);
      pass.Advance();
      p += 1;
    }
    first = false;
  }
  return out;
}

std::uint16_t ReferenceEstimate(const Bytes& sample) {
  ReferencePass pass(static_cast<unsigned>(sample.size()), 3);
  std::vector<std::uint16_t> hist(256);
  unsigned maxlen = 257;
  std::size_t p = 0;
  const std::size_t n = sample.size();
  while (p < n) {
    if (n - p < maxlen) maxlen = static_cast<unsigned>(n - p);
    const auto [len, dist] = pass.Search(sample, n, p, maxlen);
    if (len != 0) {
      ++hist[len - 3];
      pass.Advance();
      for (unsigned i = 1; i < len; ++i) {
        pass.File(sample, n, p + i);
        pass.Advance();
      }
      p += len;
    } else {
      pass.Advance();
      p += 1;
    }
  }
  std::uint32_t m = 0, s = 0;
  for (unsigned i = 0; i < 256; ++i) {
    m += hist[i];
    s += hist[i] * (i + 3);
  }
  std::uint32_t a = 0;
  if (m != 0) {
    const std::uint32_t q = s * 512;
    a = q / 65536 >= m ? q % 65536 : q / m;
  }
  return static_cast<std::uint16_t>(a / 3 + 256);
}

std::uint16_t Estimate(const Bytes& sample) {
  Bytes padded = sample;
  padded.resize(sample.size() + kDataPadding);
  auto work = std::make_unique<TrialWork>();
  return EstimateMinMatchLength(*work, padded, sample.size());
}

// ------------------------------------------------------------------ inputs
Bytes Text(std::size_t n, unsigned seed) { return test::ToBytes(test::Words(n, seed)); }

std::vector<Bytes> CorpusFiles() {
  std::vector<Bytes> files;
  for (const std::filesystem::path& path : test::CorpusPaths()) {
    std::ifstream in(path, std::ios::binary);
    files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

struct Item {
  std::size_t at;  // file position
  unsigned length;
  unsigned distance;  // 0 for a literal
};

std::vector<Item> Items(const Bytes& stream, std::uint8_t e, unsigned p_min) {
  std::vector<Item> items{{0, 1, 0}};
  std::size_t pos = 1;
  for (std::size_t i = 1; i < stream.size();) {
    if (stream[i] == e && stream[i + 1] != 0) {
      const unsigned len = stream[i + 1] + p_min - 1;
      items.push_back({pos, len, stream[i + 2] + 256u * stream[i + 3]});
      pos += len;
      i += 5;
    } else {
      items.push_back({pos, 1, 0});
      pos += 1;
      i += stream[i] == e ? 2 : 1;
    }
  }
  return items;
}

// ------------------------------------------------------------------ tests
TEST(LeastFrequentByte, KnownCases) {
  Bytes every;
  for (int k = 0; k < 3; ++k)
    for (int v = 0; v < 256; ++v) every.push_back(static_cast<std::uint8_t>(v));
  EXPECT_EQ(LeastFrequentByte(every), 0x00);
  EXPECT_EQ(LeastFrequentByte(test::ToBytes("hello")), 0x00);
  Bytes all_but_41;
  for (int v = 0; v < 256; ++v)
    if (v != 0x41) all_but_41.push_back(static_cast<std::uint8_t>(v));
  EXPECT_EQ(LeastFrequentByte(all_but_41), 0x41);
  EXPECT_EQ(LeastFrequentByte({}), 0x00);
}

TEST(EstimateMinMatchLength, SampleWithoutRepeatsGives256) {
  Bytes once;
  for (int v = 0; v < 256; ++v) once.push_back(static_cast<std::uint8_t>(v));
  EXPECT_EQ(Estimate(once), 256);
  EXPECT_EQ(Estimate({7}), 256);
  EXPECT_EQ(MinMatchLengthFor(256, 100000), 3);
  EXPECT_EQ(MinMatchLengthFor(256, 1), 3);
  // A long run: matches of 257 give 512 * 257 / 3 + 256, then 6 at most.
  EXPECT_EQ(MinMatchLengthFor(Estimate(Bytes(64000, 'z')), 64000), 6);
  // Below 100000 bytes the estimate first loses (100000 - size) / 200.
  EXPECT_EQ(MinMatchLengthFor(1279, 100000), 4);
  EXPECT_EQ(MinMatchLengthFor(1279, 49000), 4);
  EXPECT_EQ(MinMatchLengthFor(1279, 48800), 3);
}

TEST(EstimateMinMatchLength, SameAsPlainTrial) {
  std::vector<Bytes> samples = {test::RandomBytes(64000, 1, 4), test::RandomBytes(64000, 8, 2), test::RandomBytes(64000, 2), test::RepetitiveBytes(64000, 3), Text(64000, 4),
                                Bytes(64000, 0), test::RandomBytes(3, 5, 2), test::RepetitiveBytes(999, 6)};
  for (const Bytes& f : CorpusFiles()) samples.emplace_back(f.begin(), f.begin() + std::min<std::ptrdiff_t>(64000, std::ssize(f)));
  for (const Bytes& s : samples) EXPECT_EQ(Estimate(s), ReferenceEstimate(s)) << s.size();
}

// The misfiled position of MisfiledPositionBeforeARepeatingMatch, in a file of 24000 bytes.
Bytes MisfiledFixture() {
  Bytes f = test::RandomBytes(24000, 31, 255);
  for (auto& b : f) b = static_cast<std::uint8_t>(b + 1);
  std::fill(f.begin() + 16741, f.begin() + 17000, 0);  // a literal, then 257 bytes up to 16998
  f[17000] = 0x41;                                      // the byte the last of them took as 0
  for (std::size_t i = 17010; i < 17210; ++i) f[i] = f[i - 15];
  std::copy(f.begin() + 17013, f.begin() + 17210, f.begin() + 20000);
  return f;
}

TEST(MarchFile, TheTrialsParseGivesTheSameStreamInTheSameBlocks) {
  struct Case {
    Bytes file;
    std::optional<bool> kept;  // ParseIsMarch, where the data fixes it
  };
  std::vector<Case> cases = {{test::RandomBytes(16999, 1, 4), true}, {test::RandomBytes(9000, 8, 2), true},
                             {test::RandomBytes(12000, 2), true},    {test::RepetitiveBytes(16999, 3), true},
                             {Text(16000, 4), true},                 {Bytes(16999, 0), true},
                             {test::RandomBytes(3, 5, 2), true},     {test::RepetitiveBytes(999, 6), true},
                             {Bytes(1, 7), true},                    {Text(8193, 9), true},
                             {test::RepetitiveBytes(16998, 10), true}, {MisfiledFixture(), false}};
  // Files that the pass reads in slides, up to the whole sample: none of these has a match
  // that ends where a position is misfiled, so their parse is reused.
  for (std::size_t n : {std::size_t{kWindowSize}, std::size_t{kWindowSize} + 1, std::size_t{40000}, kSampleSize}) {
    cases.push_back({Text(n, 12), true});
    cases.push_back({test::RandomBytes(n, 13, 3), true});
    cases.push_back({test::RepetitiveBytes(n, 14), true});
    cases.push_back({Bytes(n, 'q'), true});
  }
  // Long runs of one byte at every alignment: now and then a match of 257 bytes ends two
  // bytes before a window's end, and where the byte behind it changes the hash, the parses
  // may part.
  std::mt19937 rng(18);
  for (int k = 0; k < 120; ++k) {
    Bytes f(kWindowSize + rng() % (kSampleSize - kWindowSize + 1));
    for (std::size_t q = 0; q < f.size();) {
      for (std::size_t junk = rng() % 200; junk != 0 && q < f.size(); --junk) f[q++] = static_cast<std::uint8_t>(rng());
      const auto x = static_cast<std::uint8_t>(1 + rng() % 255);
      for (std::size_t run = 300 + rng() % 5000; run != 0 && q < f.size(); --run) f[q++] = x;
    }
    cases.push_back({std::move(f), std::nullopt});
  }
  for (const Bytes& f : CorpusFiles()) {
    cases.push_back({Bytes(f.begin(), f.begin() + std::min<std::ptrdiff_t>(16999, std::ssize(f))), true});
    cases.push_back({Bytes(f.begin(), f.begin() + std::min<std::ptrdiff_t>(kSampleSize, std::ssize(f))), std::nullopt});
  }
  auto trial = std::make_unique<TrialWork>();
  auto pass = std::make_unique<FirstPassWork>();
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Bytes& f = cases[k].file;
    Bytes padded = f;
    padded.resize(f.size() + kDataPadding);
    EstimateMinMatchLength(*trial, padded, f.size());
    const Parse parse(trial->matches.data(), trial->match_count);
    const bool kept = ParseIsMarch(parse, f, 3);
    if (cases[k].kept) {
      EXPECT_EQ(kept, *cases[k].kept) << k << " " << f.size();
    }
    if (!kept) continue;
    // The escape byte as chosen, and one that occurs often.
    for (std::uint8_t escape : {LeastFrequentByte(f), f[f.size() / 2]}) {
      test::VectorSource source{f};
      test::VectorSink searched;
      test::VectorSink reused;
      const MarchResult a = MarchFile(*pass, source, searched, escape, 3);
      const MarchResult b = MarchParse(parse, f, reused, escape, 3, *pass);
      EXPECT_TRUE(searched.bytes == reused.bytes) << k << " " << f.size();
      EXPECT_EQ(searched.blocks, reused.blocks) << f.size();
      EXPECT_EQ(a.checksum, b.checksum);
      EXPECT_EQ(a.stream_length, b.stream_length);
      EXPECT_EQ(a.bytes_read, b.bytes_read);
    }
  }
}

// For a shortest match of 4..6 the trial's parse answers the positions where both parses
// meet; runs and long repeats give the trial's matches of 257 bytes, which the pass extends.
// Files longer than the window are read by the pass in slides.
TEST(MarchFile, TheTrialsParseHelpsTheLongerShortestMatches) {
  std::vector<Bytes> files = {Text(16999, 21), Text(3000, 22), test::RandomBytes(16999, 23, 4), test::RandomBytes(9000, 24, 2),
                              test::RandomBytes(12000, 25), test::RepetitiveBytes(16999, 26), Bytes(16999, 'q'),
                              test::RepetitiveBytes(700, 27), Bytes(5, 'z'), test::RandomBytes(10, 28, 2),
                              Text(kSampleSize, 30), test::RepetitiveBytes(40000, 31), Bytes(kWindowSize + 1, 'q'),
                              MisfiledFixture()};
  Bytes periodic(16000);
  for (std::size_t i = 0; i < periodic.size(); ++i) periodic[i] = static_cast<std::uint8_t>("abcabd"[i % 6] + (i / 4000));
  files.push_back(periodic);
  std::mt19937 rng(32);
  for (std::size_t n : {std::size_t{16999}, std::size_t{50000}}) {
    Bytes runs = test::RandomBytes(n, 29);
    for (std::size_t at = 100; at + 900 < runs.size(); at += 1700)
      std::fill_n(runs.begin() + static_cast<std::ptrdiff_t>(at), 300 + rng() % 600, static_cast<std::uint8_t>(rng()));
    files.push_back(runs);
  }
  for (const Bytes& f : CorpusFiles()) {
    files.emplace_back(f.begin(), f.begin() + std::min<std::ptrdiff_t>(16999, std::ssize(f)));
    files.emplace_back(f.begin(), f.begin() + std::min<std::ptrdiff_t>(kSampleSize, std::ssize(f)));
  }
  auto trial = std::make_unique<TrialWork>();
  auto pass = std::make_unique<FirstPassWork>();
  for (const Bytes& f : files) {
    Bytes padded = f;
    padded.resize(f.size() + kDataPadding);
    EstimateMinMatchLength(*trial, padded, f.size());
    for (unsigned p_min : {4u, 5u, 6u}) {
      const Parse parse = ParseWithTrial(*trial, padded, f.size(), p_min, *pass);
      const bool kept = ParseIsMarch(parse, f, p_min);
      if (f.size() < kWindowSize) {
        EXPECT_TRUE(kept);
      }
      if (!kept) continue;
      const std::uint8_t escape = LeastFrequentByte(f);
      test::VectorSource source{f};
      test::VectorSink searched;
      test::VectorSink helped;
      const MarchResult a = MarchFile(*pass, source, searched, escape, p_min);
      const MarchResult b = MarchParse(parse, f, helped, escape, p_min, *pass);
      EXPECT_TRUE(searched.bytes == helped.bytes) << f.size() << " " << p_min;
      EXPECT_EQ(searched.blocks, helped.blocks) << f.size();
      EXPECT_EQ(a.checksum, b.checksum);
      EXPECT_EQ(a.stream_length, b.stream_length);
      EXPECT_EQ(a.bytes_read, b.bytes_read);
    }
  }
}

TEST(MarchFile, TenBytesOfA) {
  std::uint32_t sum = 0;
  EXPECT_EQ(test::March(test::ToBytes("aaaaaaaaaa"), 0x00, 3, &sum), (Bytes{0x61, 0x00, 0x07, 0x01, 0x00, 0x61}));
  EXPECT_EQ(sum, ChecksumOf(test::ToBytes("aaaaaaaaaa")));
}

TEST(MarchFile, EscapeByteLiterals) {
  // Inside the file an EscapeByte literal is escaped; as the first byte it stands alone.
  EXPECT_EQ(test::March(test::ToBytes("#ab#c"), '#', 3), test::ToBytes(std::string("#ab#\0c", 6)));
}

TEST(MarchFile, LongRunsAndTheEndOfTheFile) {
  for (unsigned p_min : {3u, 4u, 5u, 6u}) {
    for (std::size_t n : {2u, 5u, 6u, 7u, 300u, 1000u, 17000u, 17001u, 40000u}) {
      const Bytes run(n, 'q');
      const Bytes stream = test::March(run, 0x00, p_min);
      ASSERT_EQ(stream, ReferenceMarch(run, 0x00, p_min)) << n;
      std::size_t covered = 0;
      for (const Item& it : Items(stream, 0x00, p_min)) {
        EXPECT_LE(it.length, p_min + 254);
        if (it.distance == 0 && it.at != 0) {
          EXPECT_GT(it.at + p_min, n) << "only the last bytes stay literals";
        }
        covered += it.length;
      }
      EXPECT_EQ(covered, n);
    }
  }
}

TEST(MarchFile, Distance8191MatchesAnd8192DoesNot) {
  for (std::size_t gap : {8191u, 8192u}) {
    Bytes f = test::RandomBytes(20000, 9);
    const Bytes x = test::ToBytes("a distinct string of some length");
    std::copy(x.begin(), x.end(), f.begin() + 100);
    std::copy(x.begin(), x.end(), f.begin() + 100 + static_cast<std::ptrdiff_t>(gap));
    const Bytes stream = test::March(f, 0x00, 6);
    ASSERT_EQ(stream, ReferenceMarch(f, 0x00, 6));
    bool matched = false;
    for (const Item& it : Items(stream, 0x00, 6)) {
      if (it.at == 100 + gap) matched = it.distance == 8191 && it.length == x.size();
      EXPECT_LE(it.distance, 8191u);
    }
    EXPECT_EQ(matched, gap == 8191);
  }
}

void ExpectSameAsPlainPass(const Bytes& f, std::initializer_list<unsigned> extra_min_match = {}) {
  const test::Parameters prm = test::ChooseParameters(f);
  std::vector<unsigned> lengths{prm.min_match};
  lengths.insert(lengths.end(), extra_min_match.begin(), extra_min_match.end());
  for (unsigned p_min : lengths) {
    std::uint32_t sum = 0;
    const Bytes got = test::March(f, prm.escape, p_min, &sum, 1000);
    ASSERT_EQ(got, ReferenceMarch(f, prm.escape, p_min)) << f.size() << " P=" << p_min;
    ASSERT_EQ(sum, ChecksumOf(f));
  }
}

TEST(MarchFile, SameAsPlainPassAroundWindowSizes) {
  for (std::size_t n : {1u, 2u, 3u, 10u, 16999u, 17000u, 17001u, 17300u, 25191u, 63999u, 64000u, 64001u, 100000u})
    ExpectSameAsPlainPass(test::RepetitiveBytes(n, static_cast<unsigned>(n)), {3});
}

TEST(MarchFile, SameAsPlainPassOnRepeats) {
  for (unsigned seed = 0; seed < 10; ++seed) ExpectSameAsPlainPass(test::RepetitiveBytes(20000 + seed * 4099, 100 + seed), {3});
}

TEST(MarchFile, SameAsPlainPassOnNoiseTextAndZeros) {
  ExpectSameAsPlainPass(test::RandomBytes(70000, 1));
  ExpectSameAsPlainPass(test::RandomBytes(70000, 2, 2));
  ExpectSameAsPlainPass(Text(120000, 3), {3});
  ExpectSameAsPlainPass(Bytes(150000, 0), {3});
}

TEST(MarchFile, SameAsPlainPassOnCorpus) {
  const std::vector<Bytes> files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  for (const Bytes& f : files) ExpectSameAsPlainPass(f);
}

// A match of the longest length that ends one byte before the end of a full window files
// its last position under a hash that takes the byte not yet read as 0. That position is
// then missing from the chain of its true hash: a later string that only it could match
// comes out as a literal first.
TEST(MarchFile, PositionFiledBeforeItsLastByteWasRead) {
  const unsigned p_min = 6;
  const unsigned maxlen = p_min + 254;
  Bytes f = test::RandomBytes(40000, 21, 255);
  for (auto& b : f) b = static_cast<std::uint8_t>(b + 1);  // no zeros but the ones below
  const std::size_t run = 17000 - 2 - maxlen;  // literal, then one token of maxlen up to 16998
  std::fill(f.begin() + static_cast<std::ptrdiff_t>(run), f.begin() + 17000, 0);
  const std::size_t again = 21000;
  f[again] = 0;
  f[again + 1] = 0;
  std::copy_n(f.begin() + 17000, 40, f.begin() + static_cast<std::ptrdiff_t>(again + 2));

  auto work = std::make_unique<FirstPassWork>();
  test::VectorSource source{f};
  test::VectorSink sink;
  MarchFile(*work, source, sink, 0xFF, p_min);
  ASSERT_EQ(sink.bytes, ReferenceMarch(f, 0xFF, p_min));
  EXPECT_GT(work->literal_walks, 0u);
  bool literal_first = false, then_match = false;
  for (const Item& it : Items(sink.bytes, 0xFF, p_min)) {
    if (it.at == again) literal_first = it.distance == 0;
    if (it.at == again + 1) then_match = it.distance == again - 16998 && it.length >= 41;
  }
  EXPECT_TRUE(literal_first);
  EXPECT_TRUE(then_match);
}

// Filing a stretch at once, runs of one value in bulk, leaves the tables exactly as filing
// its positions one by one.
TEST(MatchFinder, FilingARunIsFilingEachPosition) {
  std::minstd_rand rng(12);
  for (int round = 0; round < 300; ++round) {
    Bytes d(2000 + rng() % 3000);
    for (std::size_t i = 0; i < d.size();) {
      const std::size_t n = rng() % 60;
      const std::uint8_t b = static_cast<std::uint8_t>(rng() % 3);
      for (std::size_t k = 0; k < n && i < d.size(); ++k) d[i++] = b;
      for (std::size_t k = rng() % 6; k != 0 && i < d.size(); --k) d[i++] = static_cast<std::uint8_t>(rng());
    }
    const std::size_t n = d.size();
    d.resize(n + kDataPadding, 0);
    const unsigned k = 3 + static_cast<unsigned>(rng() % 4);
    const std::uint32_t base = static_cast<std::uint32_t>(rng() % 100000);
    const std::size_t from = rng() % 100;
    auto bulk = std::make_unique<ChainTables>(), one = std::make_unique<ChainTables>();
    bulk->Reset();
    one->Reset();
    bulk->FileRun(d.data() + from, base + static_cast<std::uint32_t>(from), static_cast<unsigned>(n - 2 - from));
    for (std::size_t i = from; i < n - 2; ++i) one->File(d.data() + i, base + static_cast<std::uint32_t>(i));
    ASSERT_EQ(bulk->head, one->head) << round;
    ASSERT_EQ(bulk->link, one->link) << round;
    auto pbulk = std::make_unique<PrefixChains>(), pone = std::make_unique<PrefixChains>();
    pbulk->Reset(k);
    pone->Reset(k);
    const std::uint32_t end = base + static_cast<std::uint32_t>(n - k + 1);
    pbulk->InsertRun(d.data() + from, base + static_cast<std::uint32_t>(from), end);
    for (std::uint32_t pos = base + static_cast<std::uint32_t>(from); pos < end; ++pos) pone->Insert(d.data() + (pos - base), pos);
    ASSERT_EQ(pbulk->head, pone->head) << round;
    ASSERT_EQ(pbulk->link, pone->link) << round;
  }
}

// Filing the inside of a match at once, from its period, leaves the tables as filing its
// positions one by one, also where a link is a stamp from 65536 or more positions ago.
TEST(MatchFinder, FilingAMatchIsFilingEachPosition) {
  std::minstd_rand rng(13);
  for (int round = 0; round < 400; ++round) {
    const unsigned distance = 1 + static_cast<unsigned>(rng() % (round % 3 == 0 ? 4 : 300));
    const unsigned length = 3 + static_cast<unsigned>(rng() % 1200);
    // Noise from a few values, then a match of that distance and length.
    Bytes d(distance + 100 + rng() % 500);
    for (auto& b : d) b = static_cast<std::uint8_t>(rng() % (round % 2 ? 3 : 256));
    const std::size_t pos = d.size();
    for (unsigned k = 0; k < length; ++k) d.push_back(d[d.size() - distance]);
    for (int k = 0; k < 8; ++k) d.push_back(static_cast<std::uint8_t>(rng()));
    d.resize(d.size() + kDataPadding, 0);
    // Positions far from 0 and stamps that wrap; heads left from an earlier stretch.
    const std::uint32_t base = static_cast<std::uint32_t>(rng() % 200000);
    auto bulk = std::make_unique<ChainTables>(), one = std::make_unique<ChainTables>();
    bulk->Reset();
    for (std::size_t k = 0; k < 200; ++k) bulk->head[rng() % kHashSize] = static_cast<std::uint16_t>(rng());
    *one = *bulk;
    for (std::size_t i = 0; i < pos; ++i) {
      bulk->File(d.data() + i, base + static_cast<std::uint32_t>(i));
      one->File(d.data() + i, base + static_cast<std::uint32_t>(i));
    }
    bulk->File(d.data() + pos, base + static_cast<std::uint32_t>(pos));
    one->File(d.data() + pos, base + static_cast<std::uint32_t>(pos));
    bulk->FileMatch(d.data() + pos, base + static_cast<std::uint32_t>(pos), length, distance, true);
    for (unsigned k = 1; k < length; ++k) one->File(d.data() + pos + k, base + static_cast<std::uint32_t>(pos + k));
    ASSERT_EQ(bulk->head, one->head) << round;
    ASSERT_EQ(bulk->link, one->link) << round;

    const unsigned k = 3 + static_cast<unsigned>(rng() % 4);
    auto pbulk = std::make_unique<PrefixChains>(), pone = std::make_unique<PrefixChains>();
    pbulk->Reset(k);
    pone->Reset(k);
    const std::uint32_t start = base + static_cast<std::uint32_t>(pos);
    pbulk->InsertRun(d.data(), base, start);
    pone->InsertRun(d.data(), base, start);
    const std::uint32_t end = start + length - static_cast<std::uint32_t>(rng() % 3);
    pbulk->InsertMatch(d.data() + pos, start, length, distance, end);
    for (std::uint32_t q = start; q < end; ++q) pone->Insert(d.data() + (q - base), q);
    ASSERT_EQ(pbulk->head, pone->head) << round;
    ASSERT_EQ(pbulk->link, pone->link) << round;
  }
}

// A read that fails ends the pass with that status, whatever was read before.
// The same position, misfiled, one period before a long repeating match: the positions of
// that match are filed one by one, so the chain through them stays whole and a later copy
// finds its longest match in the oldest period.
TEST(MarchFile, MisfiledPositionBeforeARepeatingMatch) {
  const unsigned p_min = 3;  // every search walks the chain of three bytes
  const Bytes f = MisfiledFixture();
  const Bytes got = test::March(f, 0xFF, p_min);
  ASSERT_EQ(got, ReferenceMarch(f, 0xFF, p_min));
  bool oldest = false;
  for (const Item& it : Items(got, 0xFF, p_min)) {
    if (it.at == 20000) oldest = it.distance == 20000 - 17013;
  }
  EXPECT_TRUE(oldest);
}

TEST(MarchFile, FailedReadIsReported) {
  struct FailingSource {
    int reads = 0;
    std::int64_t Read(std::span<std::uint8_t> buffer) {
      if (++reads > 2) return -1;
      std::fill(buffer.begin(), buffer.end(), std::uint8_t{'x'});
      return static_cast<std::int64_t>(buffer.size());
    }
  } source;
  auto work = std::make_unique<FirstPassWork>();
  test::VectorSink sink;
  EXPECT_EQ(MarchFile(*work, source, sink, 0, 4).status, MarchStatus::kReadFailed);
}

TEST(MarchFile, WritesBlocksOf8192) {
  const Bytes f = test::RandomBytes(30000, 4);  // no repeats: about one stream byte per file byte
  auto work = std::make_unique<FirstPassWork>();
  test::VectorSource source{f};
  test::VectorSink sink;
  const MarchResult r = MarchFile(*work, source, sink, 0x00, 3);
  ASSERT_EQ(r.status, MarchStatus::kOk);
  EXPECT_EQ(r.bytes_read, f.size());
  EXPECT_EQ(r.stream_length, sink.bytes.size());
  ASSERT_EQ(sink.blocks.size(), (sink.bytes.size() + 8191) / 8192);
  for (std::size_t k = 0; k + 1 < sink.blocks.size(); ++k) EXPECT_EQ(sink.blocks[k], 8192u);

  // A stream of exactly 8192 bytes is one block.
  const Bytes exact = test::RandomBytes(8192, 5, 128);
  test::VectorSource source2{exact};
  test::VectorSink sink2;
  MarchFile(*work, source2, sink2, 0xFF, 6);
  EXPECT_EQ(sink2.bytes.size(), 8192u);
  EXPECT_EQ(sink2.blocks, std::vector<std::size_t>{8192});
}

}  // namespace
}  // namespace mekzo
