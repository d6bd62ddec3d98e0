// The bit writer and the coded stream: exact bytes for the small cases, and for everything
// else a stream that a plain decoder reads back into the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "corpus.h"
#include "pack_test_support.h"
#include "reference_decoder.h"

namespace mekzo {
namespace {

using test::Bytes;

Bytes Bits(std::initializer_list<std::pair<std::uint32_t, unsigned>> fields) {
  test::VectorSink sink;
  BitWriter<test::VectorSink> bw(sink);
  for (auto [v, n] : fields) bw.WriteBits(v, n);
  EXPECT_TRUE(bw.Finish());
  return sink.bytes;
}

TEST(WriteBits, FieldsAndPadding) {
  // 3 pending bits and the field 10101 complete one byte; nothing is left to pad.
  EXPECT_EQ(Bits({{0b101, 3}, {0b10101, 5}}), (Bytes{0b10110101}));
  // 0x2B in 12 bits: the byte 0x02, then 1011 pending, padded with 0000.
  EXPECT_EQ(Bits({{0x2B, 12}}), (Bytes{0x02, 0xB0}));
  // 20 bits behind 5 pending: three bytes, then 1 bit pending.
  EXPECT_EQ(Bits({{0b11111, 5}, {0xAB, 20}}), (Bytes{0b11111000, 0b00000000, 0b01010101, 0b10000100}));
  // Padding is the leading bits of 00001000.
  EXPECT_EQ(Bits({{1, 1}}), (Bytes{0b10000100}));
  EXPECT_EQ(Bits({{0b111, 3}}), (Bytes{0b11100001}));
  EXPECT_EQ(Bits({{0b1111, 4}}), (Bytes{0b11110000}));
  EXPECT_EQ(Bits({{0, 0}}), Bytes{});
  // Many fields across the 32-bit steps of the buffer.
  test::VectorSink sink;
  BitWriter<test::VectorSink> bw(sink);
  for (unsigned k = 0; k < 1000; ++k) bw.WriteBits(k % 2, 1);
  EXPECT_EQ(bw.PendingBits(), 0u);
  bw.Finish();
  ASSERT_EQ(sink.bytes.size(), 125u);
  for (std::uint8_t b : sink.bytes) EXPECT_EQ(b, 0x55);
}

TEST(WriteStream, SmallStreamsByteForByte) {
  EXPECT_EQ(test::Code(Bytes{0x61, 0x62}, 0x23, 4), (Bytes{0xC8, 0xC9, 0x85, 0x88}));
  // An escaped literal between two plain bytes: 0x23 in context 0x61, whose escape symbol
  // it is, then the symbol 0 in the length context, then 0x62 in context 0x23.
  EXPECT_EQ(test::Code(Bytes{0x61, 0x23, 0x00, 0x62}, 0x23, 5), (Bytes{0xC8, 0xCD, 0x84, 0x8C, 0x01, 0x88}));
}

// Builds a file and its MarchedStream side by side, so that hand-made streams stay valid.
struct Builder {
  std::uint8_t escape;
  unsigned min_match;
  Bytes file;
  Bytes stream;

  void Literal(std::uint8_t b) {
    stream.push_back(b);
    if (b == escape && !file.empty()) stream.push_back(0);
    file.push_back(b);
  }
  void Copy(unsigned distance, unsigned length) {
    for (unsigned k = 0; k < length; ++k) file.push_back(file[file.size() - distance]);
    stream.insert(stream.end(), {escape, static_cast<std::uint8_t>(length - min_match + 1),
                                 static_cast<std::uint8_t>(distance), static_cast<std::uint8_t>(distance >> 8),
                                 file.back()});
  }
};

void ExpectRoundTrip(const Bytes& file, const Bytes& stream, std::uint8_t escape, unsigned min_match) {
  const Bytes coded = test::Code(stream, escape, min_match);
  ASSERT_FALSE(coded.empty());
  const test::DecodeResult back = test::ReferenceDecode(coded, static_cast<std::uint32_t>(file.size()));
  ASSERT_EQ(back.status, DecodeStatus::kOk) << file.size();
  ASSERT_TRUE(back.output == file) << file.size();
  EXPECT_EQ(back.bytes_read, coded.size()) << "the record ends with the byte of the last bit";
}

// Literals equal to the escape symbol that the shared code gives its members, where the
// statistics counted no such zero: the length context's code has no codeword for the 0
// that follows them, so it must go raw.
TEST(WriteStream, LengthContextWithoutTheZeroItMustSend) {
  std::minstd_rand rng(5);
  Builder b{0xFF, 4, {}, {}};
  // Mostly a few letters, so that a shared code pays, but every value below the EscapeByte
  // now and then.
  auto letter = [&] { return static_cast<std::uint8_t>(rng() % 5 ? 'a' + rng() % 8 : rng() % 255); };
  b.Literal('A');
  for (int k = 0; k < 30000; ++k) b.Literal(letter());
  for (int k = 0; k < 600; ++k) {
    for (int j = 0; j < 40; ++j) b.Literal(letter());
    b.Copy(256 + static_cast<unsigned>(rng() % 7000), 4 + static_cast<unsigned>(rng() % 200));
  }
  // Every byte context with EscapeByte literals gets at least 3 of them, so that its own
  // escape symbol is a byte it never sees; together they make the EscapeByte common.
  for (int round = 0; round < 3; ++round) {
    for (int c = 0; c < 255; c += 2) {
      b.Literal(static_cast<std::uint8_t>(c));
      b.Literal(0xFF);
    }
  }

  auto m = std::make_unique<ContextModel>();
  ResetContextModel(*m, b.escape);
  StatisticsPass pass;
  pass.Feed(*m, b.stream);
  pass.Finish(*m);
  FinishStatistics(*m);
  SelectClasses(*m, 0);
  SelectClasses(*m, 1);
  SelectClasses(*m, 0);
  ASSERT_NE(m->escape_symbols[kSharedContext], b.escape);
  ASSERT_TRUE(m->classes[kLengthContext] == kClassOwn || m->classes[kLengthContext] == kClassShared);
  PrepareTables(*m);
  bool zero_needed = false;
  for (int i = 0; i < 256; ++i) zero_needed |= m->classes[i] != kClassAbsent && m->escape_literal[i];
  ASSERT_EQ(m->stats[kLengthContext].counts[0], 0);
  ASSERT_TRUE(zero_needed);
  EXPECT_EQ(m->classes[kLengthContext], kClassRaw);
  ExpectRoundTrip(b.file, b.stream, b.escape, b.min_match);
}

// A context whose code would give all 256 symbols length 8 goes raw, at the same cost.
TEST(WriteStream, AllLengthEightContextIsSentRaw) {
  Builder b{0xFE, 3, {}, {}};
  std::minstd_rand rng(8);
  Bytes followers;
  for (int s = 0; s < 256; ++s) followers.insert(followers.end(), s < 112 ? 237 : 119, static_cast<std::uint8_t>(s));
  std::shuffle(followers.begin(), followers.end(), rng);
  // Every follower is counted in context 'c' once: after a 'c' follower the next one
  // follows directly.
  b.Literal('c');
  for (std::uint8_t x : followers) {
    b.Literal(x);
    if (x != 'c') b.Literal('c');
  }
  auto m = std::make_unique<ContextModel>();
  test::ModelStream(*m, b.stream, b.escape);
  for (int s = 0; s < 256; ++s) ASSERT_EQ(m->stats['c'].counts[s], s < 112 ? 237 : 119) << s;
  EXPECT_EQ(m->classes['c'], kClassRaw);
  ExpectRoundTrip(b.file, b.stream, b.escape, b.min_match);
}

std::vector<Bytes> RoundTripInputs() {
  std::vector<Bytes> inputs;
  std::minstd_rand rng(1);
  for (std::size_t n : {10u, 11u, 64u, 1000u, 4097u, 17001u, 70000u}) {
    Bytes r(n);
    for (auto& x : r) x = static_cast<std::uint8_t>(rng());
    inputs.push_back(r);
    Bytes t(n);
    for (auto& x : t) x = static_cast<std::uint8_t>("ab"[rng() % 2]);
    inputs.push_back(t);
    Bytes z(n, 0);
    inputs.push_back(z);
    Bytes pattern(n);
    for (std::size_t k = 0; k < n; ++k) pattern[k] = static_cast<std::uint8_t>(rng() % 500 == 0 ? rng() : "mekzo!"[k % 6]);
    inputs.push_back(pattern);
  }
  for (const std::filesystem::path& path : test::CorpusPaths()) {
    std::ifstream in(path, std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return inputs;
}

TEST(WriteStream, EveryStreamReadsBack) {
  for (const Bytes& f : RoundTripInputs()) {
    const test::Parameters prm = test::ChooseParameters(f);
    ExpectRoundTrip(f, test::March(f, prm.escape, prm.min_match), prm.escape, prm.min_match);
  }
}

// Where no count stopped at its limit, the length of the coded stream follows from the
// counts: it is exactly what writing gives.
TEST(WriteStream, LengthFromTheCountsIsTheWrittenLength) {
  std::vector<Bytes> inputs = RoundTripInputs();
  Builder b{0xFF, 4, {}, {}};
  std::minstd_rand rng(9);
  b.Literal('A');
  for (int k = 0; k < 20000; ++k) b.Literal(static_cast<std::uint8_t>(rng() % 5 ? 'a' + rng() % 8 : rng() % 255));
  for (int round = 0; round < 3; ++round) {
    for (int c = 0; c < 255; c += 2) {
      b.Literal(static_cast<std::uint8_t>(c));
      b.Literal(0xFF);
    }
  }
  inputs.push_back(b.file);  // escape symbols that change when contexts share a code
  int predicted = 0;
  for (const Bytes& f : inputs) {
    const test::Parameters prm = test::ChooseParameters(f);
    const Bytes stream = test::March(f, prm.escape, prm.min_match);
    auto m = std::make_unique<ContextModel>();
    test::ModelStream(*m, stream, prm.escape);
    auto w = std::make_unique<StreamWork>();
    const std::optional<std::uint64_t> length = PredictCodedLength(*m, prm.min_match, *w);
    const Bytes coded = test::Code(stream, prm.escape, prm.min_match);
    // Writing after the prediction sends the header it built: the same bytes.
    test::VectorSource source{stream};
    test::VectorSink sink;
    ASSERT_EQ(WriteStream(*m, prm.min_match, source, sink, stream.size(), *w).status, StreamStatus::kOk);
    EXPECT_EQ(sink.bytes, coded) << f.size();
    if (length) {
      ++predicted;
      EXPECT_EQ(*length, coded.size()) << f.size();
    } else {
      EXPECT_FALSE(m->counts_exact);
    }
  }
  EXPECT_GT(predicted, 20);
  // Long text: the commonest contexts reach the limit, and then only writing tells.
  Bytes text;
  while (text.size() < 600000) text.push_back(static_cast<std::uint8_t>("abc "[rng() % 4]));
  const Bytes stream = test::March(text, 0xFF, 3);
  auto m = std::make_unique<ContextModel>();
  test::ModelStream(*m, stream, 0xFF);
  auto w = std::make_unique<StreamWork>();
  EXPECT_FALSE(PredictCodedLength(*m, 3, *w).has_value());
}

TEST(WriteStream, BlocksOf4096) {
  std::minstd_rand rng(2);
  Bytes f(9000);
  for (auto& x : f) x = static_cast<std::uint8_t>(rng());
  const test::Parameters prm = test::ChooseParameters(f);
  std::vector<std::size_t> blocks;
  const Bytes coded = test::Code(test::March(f, prm.escape, prm.min_match), prm.escape, prm.min_match, &blocks);
  ASSERT_EQ(blocks.size(), (coded.size() + 4095) / 4096);
  for (std::size_t k = 0; k + 1 < blocks.size(); ++k) EXPECT_EQ(blocks[k], 4096u);
  std::vector<std::size_t> one;
  test::Code(Bytes{0x61, 0x62}, 0x23, 4, &one);
  EXPECT_EQ(one, std::vector<std::size_t>{4});
}

}  // namespace
}  // namespace mekzo
