// The stub decodes coded streams exactly as the archiver's unpacker does: streams of
// every mix of context classes, codes up to 31 bits and copies of every kind, run in
// DOS and compared with what the unpacker's decoding core makes of the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "sfx_archive.h"
#include "sfx_dosbox.h"
#include "unpack_harness.h"
#include "unpack_stream.h"

namespace mekzo {
namespace {
using namespace test;  // NOLINT: the archive builders are this file's vocabulary

constexpr unsigned kLength = 256, kDistance = 257, kShared = 258;

unsigned Below(std::mt19937& rng, std::size_t n) { return static_cast<unsigned>(rng() % n); }

// A random model: classes of every kind, own codes over random symbol sets, escape
// exceptions, and items whose literals come from the first 40 byte values.
test::EncodedStream RandomStream(std::mt19937& rng, bool all_raw, int items_wanted) {
  test::StreamModel m;
  m.all_raw = all_raw;
  m.match_parameter = 1 + Below(rng, 7);
  if (!all_raw) {
    for (unsigned c = 0; c < 259; ++c) m.classes[c] = static_cast<std::uint8_t>(rng() % 16 == 0 ? 3 : rng() % 3);
    for (unsigned s = 0; s < 40; ++s) m.classes[s] = static_cast<std::uint8_t>(rng() % 2 ? 3 : rng() % 2);
    m.classes[kShared] = 3;
    m.classes[kLength] = static_cast<std::uint8_t>(1 + 2 * (rng() % 2));
    m.classes[kDistance] = static_cast<std::uint8_t>(1 + 2 * (rng() % 2));
    std::vector<unsigned> all(256);
    for (unsigned s = 0; s < 256; ++s) all[s] = s;
    for (unsigned c = 0; c < 259; ++c) {
      if (m.classes[c] != 3) continue;
      std::vector<unsigned> symbols;
      if (c == kLength || c == kDistance) {
        symbols = all;
      } else {
        for (unsigned s = 0; s < 256; ++s)
          if (m.classes[s] != 2 && (s < 40 || rng() % 8 == 0)) symbols.push_back(s);
      }
      std::shuffle(symbols.begin(), symbols.end(), rng);
      m.lengths[c] = test::RandomCompleteCode(rng, symbols, 31);
    }
    test::CompleteModel(m, rng);
  }
  std::vector<unsigned> sendable;
  for (unsigned s = 0; s < 40; ++s)
    if (all_raw || m.classes[s] != 2) sendable.push_back(s);
  auto pick = [&] { return static_cast<std::uint8_t>(sendable[rng() % sendable.size()]); };
  m.default_escape = pick();
  for (int i = static_cast<int>(rng() % 4); i > 0; --i) m.exceptions.push_back({pick(), static_cast<std::uint8_t>(rng() % 40)});
  std::vector<test::Item> items;
  std::size_t produced = 1;
  for (int i = 0; i < items_wanted; ++i) {
    if (produced > 1 && rng() % 6 == 0) {
      const unsigned code = 1 + Below(rng, rng() % 4 == 0 ? 255 : 12);
      const unsigned distance = 1 + static_cast<unsigned>(rng() % std::min<std::size_t>(produced, 8191));
      items.push_back(test::Match(code, distance));
      produced += code + m.match_parameter + 1;
    } else {
      items.push_back(test::Literal(pick()));
      ++produced;
    }
  }
  return test::EncodeStream(m, pick(), items);
}

struct Decoded {
  Bytes stream;
  test::DecodeResult result;  // the unpacker's decoding core on it
};

Decoded Oracle(Bytes stream, std::size_t size) {
  Decoded d{std::move(stream), {}};
  d.result = test::FastDecode(d.stream, static_cast<std::uint32_t>(size));
  return d;
}

std::string Name(std::size_t i) { return "F" + std::to_string(i) + ".BIN"; }

class SfxCoded : public DosTest {};

TEST_F(SfxCoded, DecodesAsTheUnpackerDoes) {
  std::mt19937 rng(2024);
  std::vector<Decoded> files;
  while (files.size() < 24) {
    const bool all_raw = files.size() % 6 == 0;
    const int items = files.size() == 1 ? 1 : static_cast<int>(1 + rng() % (files.size() % 3 == 0 ? 12000 : 2000));
    const test::EncodedStream e = RandomStream(rng, all_raw, items);
    Decoded d = Oracle(e.bytes, e.output.size());
    // Models whose items all have codewords decode to what was encoded.
    if (d.result.status == DecodeStatus::kOk && d.result.output == e.output) files.push_back(std::move(d));
  }
  Bytes archive = CarriedStub();
  std::string shown = "MkSFX (small) v1.1\r\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    archive = Concat({archive, Marched(Name(i), files[i].result.output, files[i].stream)});
    // A dot for every block the unpacker writes, and one for the final flush.
    shown += Name(i) + " " + std::string(files[i].result.flushes.size() + 1, '.') + "\r\n";
  }
  std::vector<DosCase> cases(1);
  cases[0].program = archive;
  Run(cases);
  EXPECT_EQ(cases[0].status, 0);
  EXPECT_EQ(cases[0].output, shown);
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_TRUE(HoldsBytes(cases[0].dir / Name(i), files[i].result.output)) << i;
  }
}

TEST_F(SfxCoded, DamagedStreamsEndCleanly) {
  // Flipped bits and cut streams: where the unpacker still decodes the damaged stream, the
  // stub decodes it to the same bytes; where the unpacker refuses it, the stub ends with
  // the bad archive and leaves nothing of the file.
  std::mt19937 rng(7);
  std::vector<Decoded> damaged;
  std::vector<std::size_t> sizes;
  while (damaged.size() < 30) {
    const test::EncodedStream e = RandomStream(rng, damaged.size() % 5 == 0, static_cast<int>(1 + rng() % 1500));
    if (Oracle(e.bytes, e.output.size()).result.output != e.output) continue;
    Bytes bytes = e.bytes;
    if (damaged.size() % 3 == 2) {
      bytes.resize(rng() % bytes.size());
    } else {
      for (int k = 0; k <= static_cast<int>(rng() % 3); ++k) bytes[rng() % bytes.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    }
    damaged.push_back(Oracle(bytes, e.output.size()));
    sizes.push_back(e.output.size());
  }
  std::vector<DosCase> cases;
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    const Bytes record = Marched("D.BIN", Bytes(sizes[i]), damaged[i].stream);
    cases.emplace_back(Concat({CarriedStub(), record, Stored("NEXT.TXT", Text("next"))}));
  }
  Run(cases);
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE(i);
    if (damaged[i].result.status == DecodeStatus::kOk) {
      EXPECT_EQ(cases[i].status, 0);
      EXPECT_TRUE(HoldsBytes(cases[i].dir / "D.BIN", damaged[i].result.output));
      EXPECT_EQ(ListHostDir(cases[i].dir), (std::vector<std::string>{"D.BIN", "NEXT.TXT"}));
    } else {
      EXPECT_EQ(cases[i].status, 4);
      EXPECT_TRUE(ListHostDir(cases[i].dir).empty());
    }
  }
}

}  // namespace
}  // namespace mekzo
