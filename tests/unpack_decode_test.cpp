// The decoding core on hand-made streams: golden streams, every kind of table header the
// format can express, matches at the edges, and hostile streams. Every case is also run
// through the plain reference decoder, which must agree byte for byte.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "unpack_harness.h"
#include "unpack_stream.h"
#include "unpack_synthetic_packer.h"

namespace mekzo {
namespace {

using test::Bits;
using test::EncodeStream;
using test::Item;
using test::Literal;
using test::Match;
using test::StreamModel;

unsigned Below(std::mt19937& rng, std::size_t n) { return static_cast<unsigned>(rng() % n); }

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Decodes with the fast core (whole and in pieces, with and without paired literals) and
// the reference; all must agree.
test::DecodeResult DecodeBoth(const std::vector<std::uint8_t>& data, std::uint32_t size,
                             std::initializer_list<std::size_t> pieces = {0, 1, 7, 4096}) {
  const test::DecodeResult ref = test::ReferenceDecode(data, size);
  for (std::size_t piece : pieces) {
    for (const std::uint32_t pair_from : {test::kPairAlways, test::kPairNever}) {
      const test::DecodeResult fast = test::FastDecode(data, size, piece, pair_from);
      const std::string how = "piece " + std::to_string(piece) + (pair_from == test::kPairAlways ? ", pairs" : ", single");
      EXPECT_EQ(fast.status, ref.status) << how;
      EXPECT_EQ(fast.output.size(), ref.output.size()) << how;
      EXPECT_TRUE(fast.output == ref.output) << how << " differ at "
          << std::mismatch(fast.output.begin(), fast.output.end(), ref.output.begin(), ref.output.end()).first - fast.output.begin();
      EXPECT_EQ(fast.flushes, ref.flushes) << how;
    }
  }
  return ref;
}

void ExpectDecodes(const test::EncodedStream& e) {
  const test::DecodeResult r = DecodeBoth(e.bytes, static_cast<std::uint32_t>(e.output.size()));
  EXPECT_EQ(r.status, DecodeStatus::kOk);
  EXPECT_EQ(r.output, e.output);
}

DecodeStatus StatusOf(const std::vector<std::uint8_t>& data, std::uint32_t size) {
  return DecodeBoth(data, size).status;
}

TEST(UnpackDecode, GoldenStreams) {
  // MarchedStream 61 62, escape 0x23, MinMatchLength 4.
  auto r = DecodeBoth({0xC8, 0xC9, 0x85, 0x88}, 2);
  EXPECT_EQ(r.status, DecodeStatus::kOk);
  EXPECT_EQ(r.output, Bytes("ab"));
  // MarchedStream 61 23 00 62: the escaped literal in context 61, then 62 in context 23.
  r = DecodeBoth({0xC8, 0xCD, 0x84, 0x8C, 0x01, 0x88}, 3);
  EXPECT_EQ(r.status, DecodeStatus::kOk);
  EXPECT_EQ(r.output, Bytes("a#b"));
}

TEST(UnpackDecode, AllRawWithMatchesAtTheEdges) {
  StreamModel m;  // all raw
  m.default_escape = 0x23;
  m.exceptions = {{0x40, 'x'}};  // context x announces with @
  m.match_parameter = 1;         // MinMatchLength 3: length = code + 2
  std::vector<Item> items;
  for (int i = 0; i < 8300; ++i) items.push_back(Literal(static_cast<std::uint8_t>('A' + i % 23)));
  items.push_back(Match(198, 1));     // 200 copies of the last byte
  items.push_back(Match(5, 8191));    // the oldest byte the packer can reach
  items.push_back(Literal(0x23));     // the escape byte as a data byte
  items.push_back(Literal('x'));
  items.push_back(Literal(0x23));     // not the escape symbol of context x: plain
  items.push_back(Literal(0x40));     // the escape symbol of context x: escaped
  items.push_back(Match(1, 8));       // a copy whose source overlaps it by words
  items.push_back(Match(20, 3));      // the next context is the copy's last byte
  ExpectDecodes(EncodeStream(m, 'a', items));
}

TEST(UnpackDecode, CopyAcrossAFlushAndAtTheEnd) {
  StreamModel m;
  m.default_escape = 0;
  m.match_parameter = 2;  // length = code + 3
  std::vector<Item> items;
  for (int i = 1; i < 4000; ++i) items.push_back(Literal(static_cast<std::uint8_t>(1 + i % 250)));
  items.push_back(Match(197, 3000));  // 200 bytes with 4000 in the block: flushed first
  const auto e = EncodeStream(m, 7, items);
  const auto r = DecodeBoth(e.bytes, static_cast<std::uint32_t>(e.output.size()));
  EXPECT_EQ(r.status, DecodeStatus::kOk);
  EXPECT_EQ(r.output, e.output);
  EXPECT_EQ(r.flushes, std::vector<std::size_t>{4000});

  // The last copy ends exactly at the end; one byte less room is a bad archive, and
  // nothing of that copy comes out.
  const auto exact = DecodeBoth(e.bytes, static_cast<std::uint32_t>(e.output.size()));
  EXPECT_EQ(exact.status, DecodeStatus::kOk);
  const auto over = DecodeBoth(e.bytes, static_cast<std::uint32_t>(e.output.size() - 1));
  EXPECT_EQ(over.status, DecodeStatus::kBadArchive);
  EXPECT_EQ(over.output.size(), 4000u);
}

TEST(UnpackDecode, MatchDistancesOutsideTheOutputAreRefused) {
  StreamModel m;
  m.default_escape = 0;
  struct Case {
    int literals;
    unsigned distance;
    DecodeStatus status;
  };
  for (const Case& c : {Case{10, 0, DecodeStatus::kBadArchive},
                        Case{10, 10, DecodeStatus::kOk},            // back to the first byte
                        Case{10, 11, DecodeStatus::kBadArchive},    // before the first byte
                        Case{9000, 8191, DecodeStatus::kOk},
                        Case{9000, 8192 + 808, DecodeStatus::kOk},  // all of history and block
                        Case{9000, 8192 + 809, DecodeStatus::kBadArchive},
                        Case{20000, 0xFFFF, DecodeStatus::kBadArchive}}) {
    std::vector<Item> items;
    for (int i = 1; i < c.literals; ++i) items.push_back(Literal(static_cast<std::uint8_t>(1 + i % 200)));
    items.push_back(Match(1, c.distance));
    const auto e = EncodeStream(m, 1, items);
    // 9000 bytes: one flush of 4096 and 4904 - 4096 = 808 bytes in the block... after
    // the second flush at 8192 the block holds 808.
    const auto r = DecodeBoth(e.bytes, static_cast<std::uint32_t>(e.output.size()));
    EXPECT_EQ(r.status, c.status) << c.literals << " " << c.distance;
    if (c.status == DecodeStatus::kOk) {
      EXPECT_EQ(r.output, e.output);
    }
  }
}

// A model with own codes: the class code, the length alphabet and the code of each
// context of class own are explicit.
StreamModel OwnModel() {
  StreamModel m;
  m.all_raw = false;
  m.classes.fill(0);             // shared
  m.classes[kSharedContext] = 3;
  m.classes[kLengthContext] = 1;
  m.classes[kDistanceContext] = 1;
  return m;
}

TEST(UnpackDecode, SharedOwnRawAndAbsentContexts) {
  std::mt19937 rng(1);
  StreamModel m = OwnModel();
  m.classes['z'] = 2;    // absent: used raw, and z has no code in the byte contexts
  m.classes['a'] = 3;    // own
  m.classes['b'] = 1;    // raw
  m.classes[kLengthContext] = 3;
  std::vector<unsigned> letters;
  for (unsigned s = 'a'; s <= 'y'; ++s) letters.push_back(s);
  letters.push_back(0x23);
  m.lengths[kSharedContext] = test::RandomCompleteCode(rng, letters, 31);
  m.lengths['a'] = test::RandomCompleteCode(rng, {'b', 'c', 0x23}, 31);
  std::vector<unsigned> all(256);
  for (unsigned s = 0; s < 256; ++s) all[s] = s;
  m.lengths[kLengthContext] = test::RandomCompleteCode(rng, all, 31);
  m.default_escape = 0x23;
  test::CompleteModel(m, rng);
  std::vector<Item> items = {Literal('a'), Literal('b'), Literal('z'), Literal('z'),
                             Literal('c'), Literal('a'), Literal(0x23), Literal('q'),
                             Match(3, 5),  Literal('b'), Literal('y'), Literal('a')};
  for (int i = 0; i < 500; ++i) items.push_back(Literal(static_cast<std::uint8_t>('c' + i % 20)));
  ExpectDecodes(EncodeStream(m, 'q', items));
}

// The byte contexts' tables in every arrangement of codes and escape symbols: a raw code
// that only the length and distance contexts use, only byte contexts, or both; escape
// sections that name the first context of a code, a context twice, a context with the
// common escape symbol, an own context, or every context of a code.
TEST(UnpackDecode, TablesForEveryArrangementOfCodesAndEscapes) {
  struct Case {
    const char* what;
    bool raw_bytes;  // context 0 and 'n'..'z' raw
    std::uint8_t length_class, distance_class;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> exceptions;  // (escape symbol, context)
  };
  const std::vector<Case> cases = {
      {"raw for the length and distance contexts only", false, 1, 1, {}},
      {"raw for bytes and lengths", true, 1, 3, {}},
      {"raw for bytes only", true, 3, 3, {}},
      {"length and distance shared", true, 0, 0, {}},
      {"the first context of each code named", true, 1, 1, {{'q', 0}, {'x', 1}}},
      {"a context named twice, one with the common escape", true, 3, 1, {{'q', 'e'}, {'x', 'e'}, {0x23, 'f'}}},
      {"an own context named", false, 1, 3, {{'x', 'c'}, {'q', 'd'}}},
      {"every raw context named", true, 1, 1, {}},
  };
  std::vector<unsigned> letters, all(256);
  for (unsigned s = 'a'; s <= 'z'; ++s) letters.push_back(s);
  letters.push_back(0x23);
  for (unsigned s = 0; s < 256; ++s) all[s] = s;
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    StreamModel m = OwnModel();
    if (c.raw_bytes) {
      m.classes[0] = 1;
      for (unsigned s = 'n'; s <= 'z'; ++s) m.classes[s] = 1;
    }
    m.classes['c'] = 3;
    m.classes[kLengthContext] = c.length_class;
    m.classes[kDistanceContext] = c.distance_class;
    m.default_escape = 0x23;
    m.exceptions = c.exceptions;
    if (std::string_view(c.what) == "every raw context named") {
      m.exceptions.push_back({'q', 0});
      for (unsigned s = 'n'; s <= 'z'; ++s) m.exceptions.push_back({'q', static_cast<std::uint8_t>(s)});
    }
    // Length codes and distance bytes sent with the shared code need every symbol in it.
    const bool shared_takes_all = c.length_class == 0 || c.distance_class == 0;
    m.lengths[kSharedContext] = test::RandomCompleteCode(rng, shared_takes_all ? all : letters, 31);
    m.lengths['c'] = test::RandomCompleteCode(rng, letters, 31);
    for (const int own : {kLengthContext, kDistanceContext}) {
      if (m.classes[own] == 3) m.lengths[own] = test::RandomCompleteCode(rng, all, 31);
    }
    test::CompleteModel(m, rng);
    std::vector<Item> items;
    std::size_t produced = 1;
    for (int i = 0; i < 3000; ++i) {
      if (produced > 1 && rng() % 5 == 0) {
        const unsigned code = 1 + Below(rng, 12);
        items.push_back(Match(code, 1 + Below(rng, std::min<std::size_t>(produced, 8191))));
        produced += code + m.match_parameter + 1;
      } else {
        items.push_back(Literal(static_cast<std::uint8_t>(letters[Below(rng, letters.size())])));
        ++produced;
      }
    }
    SCOPED_TRACE(c.what);
    ExpectDecodes(EncodeStream(m, 0, items));
  }
}

// One work area decodes record after record, as extraction does: what a record leaves
// there (its class code above all, which the next record may share) never changes how
// the next one decodes, also after a record that was refused.
TEST(UnpackDecode, OneWorkAreaDecodesRecordAfterRecord) {
  std::mt19937 rng(9);
  auto model = [&](std::array<std::uint8_t, 4> class_lengths, unsigned own_every) {
    StreamModel m = OwnModel();
    for (unsigned c = 0; c < 256; ++c) {
      if (c % own_every == 0) m.classes[c] = 3;
      if (c % 7 == 3) m.classes[c] = 1;
      if (c >= 128 && c % 5 == 0) m.classes[c] = 2;
    }
    std::vector<unsigned> letters;
    for (unsigned s = 'a'; s <= 'z'; ++s) letters.push_back(s);
    letters.push_back(0x23);
    m.lengths[kSharedContext] = test::RandomCompleteCode(rng, letters, 31);
    for (unsigned c = 0; c < 256; ++c) {
      if (m.classes[c] == 3) m.lengths[c] = test::RandomCompleteCode(rng, letters, 31);
    }
    m.default_escape = 0x23;
    test::CompleteModel(m, rng);
    m.class_lengths = {};
    for (unsigned v = 0; v < 4; ++v) m.class_lengths[v] = class_lengths[v];
    std::vector<Item> items;
    for (int i = 0; i < 400; ++i) {
      items.push_back(i > 0 && i % 9 == 0 ? Match(1 + Below(rng, 12), 1 + Below(rng, static_cast<std::size_t>(i)))
                                          : Literal(static_cast<std::uint8_t>(letters[Below(rng, letters.size())])));
    }
    return EncodeStream(m, 'a', items);
  };
  const auto first = model({1, 2, 3, 3}, 40);
  const auto same_code = model({1, 2, 3, 3}, 17);  // other classes, the same class code
  const auto other_code = model({2, 3, 3, 1}, 40);
  auto damaged = same_code;
  damaged.bytes[3] ^= 0x10;  // among the classes
  test::BitWriter w;         // a class code that claims more than the code space
  w.Put(0, 1);
  for (const unsigned length : {1, 2, 3, 3}) w.Put(length == 3 ? 1 : length, 3);
  w.Put(0xFFFFFFFF, 32);
  const std::vector<std::uint8_t> overfull = w.Finish();
  struct Record {
    const std::vector<std::uint8_t>& bytes;
    std::size_t size;
    bool valid;
  };
  const Record records[] = {{first.bytes, first.output.size(), true},
                            {same_code.bytes, same_code.output.size(), true},
                            {damaged.bytes, same_code.output.size(), false},
                            {first.bytes, first.output.size(), true},
                            {overfull, 2, false},
                            {first.bytes, first.output.size(), true},
                            {other_code.bytes, other_code.output.size(), true},
                            {same_code.bytes, same_code.output.size(), true}};
  test::Decoding d;
  for (const Record& r : records) {
    const auto size = static_cast<std::uint32_t>(r.size);
    const test::DecodeResult ref = test::ReferenceDecode(r.bytes, size);
    const test::DecodeResult fast = test::FastDecode(d, r.bytes, size);
    EXPECT_EQ(fast.status, ref.status);
    EXPECT_TRUE(fast.output == ref.output);
    if (r.valid) {
      EXPECT_EQ(fast.status, DecodeStatus::kOk);
      EXPECT_EQ(fast.output.size(), r.size);
    } else {
      EXPECT_NE(fast.status, DecodeStatus::kOk);
    }
  }
}

TEST(UnpackDecode, OneSymbolCodeOfLengthOneDecodesTheBitOne) {
  StreamModel m = OwnModel();
  m.classes.fill(3);  // every context own: the class code has one symbol, length 1
  std::mt19937 rng(2);
  for (unsigned c = 0; c < 259; ++c) m.lengths[c][c < 256 ? (c + 1) % 256 : 0] = 1;
  m.default_escape = 0xFF;  // no context codes its escape symbol
  test::CompleteModel(m, rng);
  EXPECT_EQ(m.class_lengths[3], 1);
  std::vector<Item> items;
  for (unsigned i = 1; i < 300; ++i) items.push_back(Literal(static_cast<std::uint8_t>(i)));
  const auto e = EncodeStream(m, 0, items);
  ExpectDecodes(e);

  // The free value 0 of such a code is refused. Decoding one byte more reads the
  // padding 00001.. (or zeros): bit 0 first.
  StreamModel single = OwnModel();
  single.classes.fill(3);
  for (unsigned c = 0; c < 259; ++c) single.lengths[c][c < 256 ? (c + 1) % 256 : 0] = 1;
  single.default_escape = 0xFF;
  test::CompleteModel(single, rng);
  auto stream = EncodeStream(single, 0, {Literal(1)});
  // The walk knows a value is free only at the end of the table, 17 bits on.
  stream.bytes.insert(stream.bytes.end(), 3, 0x00);
  EXPECT_EQ(StatusOf(stream.bytes, 3), DecodeStatus::kBadArchive);
}

TEST(UnpackDecode, LengthAlphabetWithFewValues) {
  std::mt19937 rng(3);
  // n = 0: the only length value is 0, so every own code is empty. That is a valid stream
  // as long as nothing is decoded with those codes: the byte contexts are raw and no
  // escape comes, so the own codes of the length and shared contexts are never used.
  {
    StreamModel m = OwnModel();
    m.classes.fill(1);
    m.classes[kLengthContext] = 3;
    m.classes[kSharedContext] = 3;
    m.length_alphabet = {1};  // the value 0 has the codeword 1
    m.class_lengths = {};
    m.class_lengths[1] = 1;
    m.class_lengths[3] = 1;
    const auto r = DecodeBoth(EncodeStream(m, 'a', {Literal('b'), Literal('c')}).bytes, 3);
    EXPECT_EQ(r.status, DecodeStatus::kOk);
    EXPECT_EQ(r.output, Bytes("abc"));
  }
  // n = 1 and 2: only the length values 0..n occur, and the entries above n take no part.
  for (unsigned n : {1u, 2u}) {
    StreamModel m = OwnModel();
    m.classes[kLengthContext] = 3;
    std::vector<unsigned> symbols;
    for (unsigned s = 'a'; s < 'a' + n + 1; ++s) symbols.push_back(s);
    m.lengths[kSharedContext] = test::RandomCompleteCode(rng, symbols, 2);  // lengths 1 / 1, 2, 2
    m.lengths[kLengthContext][0] = 1;
    m.lengths[kLengthContext][1] = 1;
    test::CompleteModel(m, rng);
    EXPECT_EQ(m.length_alphabet.size(), n + 1) << n;
    ExpectDecodes(EncodeStream(m, 'a', {Literal('b'), Literal('a'), Literal('b')}));
  }
}

TEST(UnpackDecode, CodesWithLengthsUpToThirtyOne) {
  // A chain 1, 2, ..., 30, 31, 31 over 32 symbols is complete; every symbol decodes.
  std::mt19937 rng(4);
  StreamModel m = OwnModel();
  std::vector<unsigned> symbols;
  for (unsigned s = 0; s < 32; ++s) symbols.push_back(s * 7 + 1);
  for (unsigned i = 0; i < 32; ++i) m.lengths[kSharedContext][symbols[i]] = static_cast<std::uint8_t>(std::min(i + 1, 31u));
  m.default_escape = 0;
  test::CompleteModel(m, rng);
  std::vector<Item> items;
  for (int i = 0; i < 400; ++i) items.push_back(Literal(static_cast<std::uint8_t>(symbols[rng() % 32])));
  ExpectDecodes(EncodeStream(m, 1, items));
}

TEST(UnpackDecode, CodewordsOfNineToSixteenBits) {
  // Codes whose codewords past the lookup's 8 bits reach 9 to 16 bits and more: complete
  // ones, the same with symbols left out (free values under the second-level tables),
  // and one where every byte context owns such a code, more than the second-level pool
  // holds, so that later contexts are walked. Damaged copies hit the free values.
  std::mt19937 rng(9);
  std::vector<unsigned> all(256);
  for (unsigned s = 0; s < 256; ++s) all[s] = s;
  for (int round = 0; round < 8; ++round) {
    StreamModel m = OwnModel();
    const bool every_context = round >= 4;
    if (every_context) {
      for (unsigned c = 0; c < 256; ++c) m.classes[c] = 3;
    } else {
      m.classes['a'] = 3;
      m.classes['b'] = 3;
    }
    m.classes[kLengthContext] = 3;
    const unsigned longest = round % 2 == 0 ? 16 : 18;
    for (unsigned c = 0; c < 259; ++c) {
      if (m.classes[c] != 3) continue;
      std::shuffle(all.begin(), all.end(), rng);
      test::Lengths lengths;
      if (round % 4 == 0 && c != kLengthContext) {
        // A chain to the longest length: every long codeword in the first index. Length
        // codes and distance bytes need every symbol.
        lengths.fill(0);
        for (unsigned i = 0; i < longest; ++i) lengths[all[i]] = static_cast<std::uint8_t>(i + 1);
        lengths[all[longest]] = static_cast<std::uint8_t>(longest);
      } else {
        lengths = test::RandomCompleteCode(rng, all, longest);
      }
      if (round % 4 == 3 && c != kLengthContext) {
        // Sparse: every long codeword but one in eight is left out.
        for (auto& l : lengths)
          if (l > 8 && rng() % 8 != 0) l = 0;
      }
      m.lengths[c] = lengths;
    }
    m.default_escape = 0;
    test::CompleteModel(m, rng);
    // Literals whose codewords are long in their context, and matches whose length codes
    // may be long too.
    std::vector<Item> items;
    std::uint8_t context = 'a';
    for (int i = 0; i < 600; ++i) {
      const unsigned c = m.classes[context] == 3 ? context : kSharedContext;
      std::vector<unsigned> coded;
      for (unsigned s = 1; s < 256; ++s)
        if (m.lengths[c][s] > (rng() % 2 ? 8 : 0)) coded.push_back(s);
      if (coded.empty() || (i > 0 && i % 40 == 0)) {
        if (m.lengths[c][0] != 0) {
          items.push_back(Match(1 + Below(rng, 250), 1));
          continue;
        }
        coded.clear();
        for (unsigned s = 1; s < 256; ++s)
          if (m.lengths[c][s] != 0) coded.push_back(s);
        if (coded.empty()) break;
      }
      context = static_cast<std::uint8_t>(coded[rng() % coded.size()]);
      items.push_back(Literal(context));
    }
    const auto e = EncodeStream(m, 'a', items);
    ExpectDecodes(e);
    const auto size = static_cast<std::uint32_t>(e.output.size());
    for (int k = 0; k < 4; ++k) {
      auto damaged = e.bytes;
      damaged[e.bytes.size() / 2 + rng() % (e.bytes.size() / 2)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      DecodeBoth(damaged, size, {0});
    }
  }
}

// Header bits of an all-own model whose shared code has the given lengths.
std::vector<std::uint8_t> WithSharedLengths(const test::Lengths& shared, std::vector<Item> items,
                                            std::uint8_t first = 'a') {
  std::mt19937 rng(5);
  StreamModel m = OwnModel();
  m.lengths[kSharedContext] = shared;
  m.default_escape = 0xFE;
  test::CompleteModel(m, rng);
  return EncodeStream(m, first, items).bytes;
}

TEST(UnpackDecode, HostileTablesAreABadArchive) {
  test::Lengths overfull{};
  overfull['a'] = 1;
  overfull['b'] = 1;
  overfull['c'] = 2;
  EXPECT_EQ(StatusOf(WithSharedLengths(overfull, {Literal('a')}), 2), DecodeStatus::kBadArchive);

  test::Lengths all_eight;
  all_eight.fill(8);  // a count byte cannot hold 256
  EXPECT_EQ(StatusOf(WithSharedLengths(all_eight, {Literal('a')}), 2), DecodeStatus::kBadArchive);

  // An empty code is accepted until a symbol is decoded with it.
  test::Lengths empty{};
  const auto data = WithSharedLengths(empty, {});
  EXPECT_EQ(StatusOf(data, 1), DecodeStatus::kOk);
  auto more = data;
  more.insert(more.end(), 8, 0xAA);
  EXPECT_EQ(StatusOf(more, 2), DecodeStatus::kBadArchive);

  // A free value of an incomplete code that turns up in the data.
  test::Lengths gap{};
  gap['a'] = 1;  // 1 = a, 01 = b, 00 is free
  gap['b'] = 2;
  auto free_value = WithSharedLengths(gap, {Literal('b'), Literal('a')});
  EXPECT_EQ(StatusOf(free_value, 3), DecodeStatus::kOk);
  free_value.back() = 0;  // the padding becomes the free value 00..
  free_value.insert(free_value.end(), 4, 0);
  EXPECT_EQ(StatusOf(free_value, 9), DecodeStatus::kBadArchive);
}

TEST(UnpackDecode, HeadersThePackerNeverWrites) {
  // The escape flag 0.
  EXPECT_EQ(StatusOf(Bits({{1, 1}, {0, 1}, {0, 32}}), 2), DecodeStatus::kBadArchive);
  // SharedContext of class shared: a class code of one symbol (class 0, codeword 1).
  {
    test::BitWriter w;
    w.Put(0, 1);
    w.Put(1, 3);  // class 0 has length 1
    w.Put(0, 9);
    for (int c = 0; c < 259; ++c) w.Put(1, 1);
    w.Put(0xFFFFFFFF, 32);
    EXPECT_EQ(StatusOf(w.Finish(), 2), DecodeStatus::kBadArchive);
  }
  // A free value of the class code among the classes (class 1 alone, codeword 1; 0 is
  // free), at the first context, around the classes read after one refill, and at the
  // last context: refused where the walk runs out, or the end of the data before that.
  for (const int at : {0, 3, 6, 7, 8, 13, 14, 27, 28, 29, 243, 244, 245, 246, 257, 258}) {
    for (const bool cut : {false, true}) {
      test::BitWriter w;
      w.Put(0, 1);
      w.Put(0, 3);
      w.Put(1, 3);  // class 1 has length 1
      w.Put(0, 6);
      for (int c = 0; c < at; ++c) w.Put(1, 1);
      w.Put(0, cut ? 8 : 32);
      EXPECT_EQ(StatusOf(w.Finish(), 2), cut ? DecodeStatus::kEndOfData : DecodeStatus::kBadArchive) << at;
    }
  }
  // A record of size 0 with method 1 has no first byte.
  EXPECT_EQ(StatusOf({0xC8, 0xC9, 0x85, 0x88}, 0), DecodeStatus::kBadArchive);
}

TEST(UnpackDecode, DataCutShortIsTheEndOfTheData) {
  std::mt19937 rng(6);
  StreamModel m = OwnModel();
  std::vector<unsigned> letters;
  for (unsigned s = 'a'; s <= 'z'; ++s) letters.push_back(s);
  m.lengths[kSharedContext] = test::RandomCompleteCode(rng, letters, 12);
  m.default_escape = 'q';
  m.classes[kLengthContext] = 1;
  test::CompleteModel(m, rng);
  std::vector<Item> items;
  for (int i = 0; i < 3000; ++i) {
    items.push_back(i % 50 == 49 ? Match(10, 30) : Literal(static_cast<std::uint8_t>(letters[rng() % 26])));
  }
  const auto e = EncodeStream(m, 'a', items);
  const auto size = static_cast<std::uint32_t>(e.output.size());
  ASSERT_EQ(StatusOf(e.bytes, size), DecodeStatus::kOk);
  for (std::size_t cut = 0; cut < e.bytes.size(); cut += 1 + cut / 16) {
    const std::vector<std::uint8_t> part(e.bytes.begin(), e.bytes.begin() + cut);
    const auto r = DecodeBoth(part, size);
    // The last byte holds padding: a stream cut there may still decode.
    if (cut + 1 < e.bytes.size()) {
      EXPECT_EQ(r.status, DecodeStatus::kEndOfData) << cut;
    }
  }
}

TEST(UnpackDecode, RandomModelsAgreeWithTheReference) {
  std::mt19937 rng(7);
  std::array<int, 4> decoded{};
  for (int round = 0; round < 40; ++round) {
    StreamModel m;
    m.all_raw = round % 5 == 0;
    m.match_parameter = 1 + Below(rng, 7);
    if (!m.all_raw) {
      for (unsigned c = 0; c < 259; ++c) m.classes[c] = static_cast<std::uint8_t>(rng() % 16 == 0 ? 3 : rng() % 3);
      for (unsigned s = 0; s < 40; ++s) m.classes[s] = static_cast<std::uint8_t>(rng() % 2 ? 3 : rng() % 2);
      m.classes[kSharedContext] = 3;
      // The length and distance contexts: own, raw or shared (the packer shares them too).
      m.classes[kLengthContext] = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0 : 1 + 2 * (rng() % 2));
      m.classes[kDistanceContext] = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0 : 1 + 2 * (rng() % 2));
      // Length codes and distance bytes sent with the shared code need every symbol in
      // it, and a symbol whose byte context is absent has none there.
      const bool shared_takes_all = m.classes[kLengthContext] == 0 || m.classes[kDistanceContext] == 0;
      if (shared_takes_all) {
        for (unsigned c = 0; c < 256; ++c)
          if (m.classes[c] == 2) m.classes[c] = 1;
      }
      std::vector<unsigned> all(256);
      for (unsigned s = 0; s < 256; ++s) all[s] = s;
      for (unsigned c = 0; c < 259; ++c) {
        if (m.classes[c] != 3) continue;
        if ((c >= 256 && c != kSharedContext) || (c == kSharedContext && shared_takes_all)) {
          std::shuffle(all.begin(), all.end(), rng);
          m.lengths[c] = test::RandomCompleteCode(rng, all, 31);
        } else {
          std::vector<unsigned> syms;
          for (unsigned s = 0; s < 256; ++s)
            if (m.classes[s] != 2 && (s < 40 || rng() % 8 == 0)) syms.push_back(s);
          std::shuffle(syms.begin(), syms.end(), rng);
          m.lengths[c] = test::RandomCompleteCode(rng, syms, 31);
        }
      }
      test::CompleteModel(m, rng);
    }
    // Items whose symbols have codes: the literals come from the 40 first byte values
    // that are not absent; matches reach back into what exists.
    std::vector<unsigned> sendable;
    for (unsigned s = 0; s < 40; ++s)
      if (m.all_raw || m.classes[s] != 2) sendable.push_back(s);
    if (sendable.empty()) continue;
    auto pick = [&] { return static_cast<std::uint8_t>(sendable[rng() % sendable.size()]); };
    m.default_escape = pick();
    for (int i = rng() % 4; i > 0; --i) m.exceptions.push_back({pick(), static_cast<std::uint8_t>(rng() % 40)});
    std::vector<Item> items;
    std::size_t produced = 1;
    const int count = 1 + static_cast<int>(rng() % 3000);
    for (int i = 0; i < count; ++i) {
      if (produced > 1 && rng() % 6 == 0) {
        const unsigned code = 1 + Below(rng, rng() % 4 == 0 ? 255 : 12);
        const unsigned distance = 1 + static_cast<unsigned>(rng() % std::min<std::size_t>(produced, 8191));
        items.push_back(Match(code, distance));
        produced += code + m.match_parameter + 1;
      } else {
        items.push_back(Literal(static_cast<std::uint8_t>(sendable[rng() % sendable.size()])));
        ++produced;
      }
    }
    const auto first = static_cast<std::uint8_t>(sendable[rng() % sendable.size()]);
    // Matches in a context whose code lacks its escape symbol, or lengths/distances
    // without codes, would not encode: keep only models where everything has a codeword.
    auto e = EncodeStream(m, first, items);
    const auto size = static_cast<std::uint32_t>(e.output.size());
    const auto ref = test::ReferenceDecode(e.bytes, size);
    if (ref.status == DecodeStatus::kOk) {
      EXPECT_EQ(ref.output, e.output) << round;
    }
    ++decoded[static_cast<int>(ref.status)];
    DecodeBoth(e.bytes, size);
    // Damaged copies: flipped bits, and sizes that do not fit.
    for (int k = 0; k < 4; ++k) {
      auto damaged = e.bytes;
      damaged[rng() % damaged.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      DecodeBoth(damaged, size, {0, 5});
    }
    DecodeBoth(e.bytes, size + 1 + Below(rng, 100), {0});
    DecodeBoth(e.bytes, size / 2, {0});
  }
  // The models are valid: nearly every round decodes (some draw no sendable byte).
  EXPECT_GE(decoded[0], 36);
}

}  // namespace
}  // namespace mekzo

namespace mekzo {
namespace {

// Streams of the unpacker's own small packer over inputs of many shapes decode back to
// the input, and agree with the reference decoder.
TEST(UnpackDecode, SyntheticPackerRoundTrips) {
  std::mt19937 rng(8);
  std::vector<std::vector<std::uint8_t>> inputs;
  for (std::size_t n : {1u, 2u, 9u, 10u, 4095u, 4096u, 4097u, 17000u, 64000u}) {
    std::vector<std::uint8_t> text(n);
    for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<std::uint8_t>("the cat sat on the mat, "[(i * 7 + i / 13) % 24]);
    inputs.push_back(text);
  }
  inputs.push_back(std::vector<std::uint8_t>(70000, 'x'));  // a long run
  std::vector<std::uint8_t> noise(30000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  inputs.push_back(noise);
  for (const auto& input : inputs) {
    for (std::uint8_t escape : {std::uint8_t{0}, input[0]}) {
      const auto packed = test::SyntheticPack(input, 3 + input.size() % 4, escape);
      const auto size = static_cast<std::uint32_t>(input.size());
      const auto r = DecodeBoth(packed.bytes, size, {0, 3});
      EXPECT_EQ(r.status, DecodeStatus::kOk) << input.size();
      EXPECT_TRUE(r.output == input) << input.size();
    }
  }
}

}  // namespace
}  // namespace mekzo
