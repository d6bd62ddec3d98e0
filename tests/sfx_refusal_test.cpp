// The self-extractor refuses what the archiver's unpacker refuses: DOS device names as
// names, damaged streams of every kind the unpacker turns down, and randomly damaged
// copies of a real packed file, where the stub and `mekzo -e` must agree on every one.
// Each refusal ends the stub with status 4 and leaves nothing of the refused file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/cp866.h"
#include "cli_runner.h"
#include "format/file_record.h"
#include "sfx_archive.h"
#include "sfx_dosbox.h"
#include "unpack_harness.h"
#include "unpack_stream.h"

namespace mekzo {
namespace {
namespace fs = std::filesystem;
using namespace test;  // NOLINT: the archive builders are this file's vocabulary
using test::EncodeStream;
using test::Item;
using test::Literal;
using test::Match;
using test::StreamModel;

const std::string kBanner = "MkSFX (small) v1.1\r\n";
const std::string kBad = "\r\nПлохой архив!\r\n";
std::string Shown(const std::string& cp866) { return Cp866ToUtf8(cp866); }

class SfxRefusal : public DosTest {};

const char* const kDevices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9", "CLOCK$"};

// The name in lower case, or with an extension, by turns: the case and what follows the
// period play no part.
std::string Variant(const std::string& device, std::size_t i) {
  std::string name = device;
  if (i % 2 == 1) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (i % 3 != 0) name += ".TXT";
  return name;
}

TEST_F(SfxRefusal, DeviceNamesAreNeitherFilesNorDirectories) {
  // Every device as a file and as a directory, answered Y to any question: the bad
  // archive, nothing of the data on the screen, nothing made.
  const Bytes data = Text("DEVICE DATA MUST NOT BE SHOWN\r\n");
  std::vector<DosCase> cases;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < std::size(kDevices); ++i) {
    const std::string name = Variant(kDevices[i], i);
    names.push_back(name);
    cases.emplace_back(Sfx({Stored(name, data), Stored("NEXT.TXT", data)}), "yyyy");
  }
  for (std::size_t i = 0; i < std::size(kDevices); ++i) {
    const std::string name = Variant(kDevices[i], i + 1);
    names.push_back(name + "\\");
    cases.emplace_back(Sfx({DirRec(name), Stored("IN.TXT", data), DirEnd(), Stored("NEXT.TXT", data)}), "yyyy");
  }
  // DOS takes blanks at the end of the name's part as padding: these are devices too.
  for (const std::string name : {"CON ", "com1   ", "PRN  .X", "Aux .TXT"}) {
    names.push_back(name);
    cases.emplace_back(Sfx({Stored(name, data), Stored("NEXT.TXT", data)}), "yyyy");
  }
  names.push_back("nul \\");
  cases.emplace_back(Sfx({DirRec("nul "), Stored("IN.TXT", data), DirEnd(), Stored("NEXT.TXT", data)}), "yyyy");
  // Names that only look like devices are ordinary names.
  const std::vector<std::string> ordinary = {"COM", "COM0.TXT", "CON1", "LPT10", "AUXI.DAT", "CLOCK", "NULL",
                                             "XCON", "CON_", "PRN$"};
  std::vector<Bytes> records;
  for (const std::string& n : ordinary) records.push_back(Stored(n, Text(n)));
  records.push_back(DirRec("LPT"));
  records.push_back(Stored("COM10", Text("in LPT")));
  records.push_back(DirEnd());
  Bytes all = CarriedStub();
  for (const Bytes& r : records) all = Concat({all, r});
  cases.emplace_back(all, "yyyy");
  Run(cases);

  for (std::size_t i = 0; i + 1 < cases.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(cases[i].status, 4);
    EXPECT_EQ(Shown(cases[i].output), kBanner + kBad);
    EXPECT_TRUE(ListHostDir(cases[i].dir).empty());
  }
  const DosCase& c = cases.back();
  EXPECT_EQ(c.status, 0);
  for (const std::string& n : ordinary) EXPECT_TRUE(HoldsBytes(c.dir / n, Text(n))) << n;
  EXPECT_TRUE(HoldsBytes(c.dir / "LPT" / "COM10", Text("in LPT")));
}

// An all-raw model with the escape symbol 0: every copy is the symbol 0, its length code,
// and its distance.
StreamModel RawModel() {
  StreamModel m;
  m.default_escape = 0;
  return m;
}

std::vector<Item> Literals(int n) {
  std::vector<Item> items;
  for (int i = 1; i < n; ++i) items.push_back(Literal(static_cast<std::uint8_t>(1 + i % 200)));
  return items;
}

Bytes CopyAfter(int literals, unsigned code, unsigned distance) {
  std::vector<Item> items = Literals(literals);
  items.push_back(Match(code, distance));
  return EncodeStream(RawModel(), 1, items).bytes;
}

// An all-own model (byte contexts shared) whose shared code has the given lengths.
Bytes WithSharedLengths(const test::Lengths& shared, const std::vector<Item>& items) {
  std::mt19937 rng(5);
  StreamModel m;
  m.all_raw = false;
  m.classes.fill(0);
  m.classes[kSharedContext] = 3;
  m.classes[kLengthContext] = 1;
  m.classes[kDistanceContext] = 1;
  m.lengths[kSharedContext] = shared;
  m.default_escape = 0xFE;
  test::CompleteModel(m, rng);
  return EncodeStream(m, 'a', items).bytes;
}

TEST_F(SfxRefusal, DamagedStreamsOfEveryKind) {
  // One stream for every kind of damage the unpacker refuses. Each stands between a good
  // file, which is extracted, and one that the stub never reaches.
  struct Case {
    const char* what;
    Bytes record;             // BAD.BIN
    Bytes stream;             // its coded data as the unpacker sees it (empty: stored)
    std::uint32_t size = 0;
  };
  std::vector<Case> table;
  auto coded = [&](const char* what, const Bytes& stream, std::uint32_t size) {
    table.push_back({what, Marched("BAD.BIN", Bytes(size), stream), stream, size});
  };
  test::Lengths overfull{};
  overfull['a'] = 1;
  overfull['b'] = 1;
  overfull['c'] = 2;  // complete after 'a' and 'b' already
  coded("an over-full code", WithSharedLengths(overfull, {Literal('a')}), 2);
  test::Lengths wide{};
  wide['a'] = 2;
  wide['b'] = 2;
  wide['c'] = 2;
  wide['d'] = 2;
  wide['e'] = 3;
  coded("an over-full code at its longest length", WithSharedLengths(wide, {Literal('a')}), 2);
  test::Lengths all_eight;
  all_eight.fill(8);
  coded("all 256 symbols of length 8", WithSharedLengths(all_eight, {Literal('a')}), 2);
  test::Lengths gap{};
  gap['a'] = 1;  // 1 = a, 01 = b, 00 is free
  gap['b'] = 2;
  Bytes free_value = WithSharedLengths(gap, {Literal('b'), Literal('a')});
  free_value.back() = 0;
  free_value.insert(free_value.end(), 4, 0);
  coded("a free code value in the data", free_value, 9);
  coded("a copy of distance 0", CopyAfter(10, 1, 0), 13);
  coded("a copy from before the file", CopyAfter(10, 1, 11), 13);
  coded("a copy from beyond the history", CopyAfter(9000, 1, 8192 + 809), 9003);
  coded("a copy longer than what remains", CopyAfter(4000, 197, 3000), 4199);
  coded("a coded record of size 0", {0xC8, 0xC9, 0x85, 0x88}, 0);
  {
    test::BitWriter w;  // a class code of one symbol: every context shared, SharedContext too
    w.Put(0, 1);
    w.Put(1, 3);
    w.Put(0, 9);
    for (int c = 0; c < 259; ++c) w.Put(1, 1);
    w.Put(0xFFFFFFFF, 32);
    coded("a shared SharedContext", w.Finish(), 2);
  }
  coded("the escape flag 0", test::Bits({{1, 1}, {0, 1}, {0, 32}}), 2);
  {
    // The stream is whole but the record holds half of it: the next record must not be
    // read as its rest.
    const auto e = EncodeStream(RawModel(), 1, Literals(300));
    const Bytes half(e.bytes.begin(), e.bytes.begin() + static_cast<std::ptrdiff_t>(e.bytes.size() / 2));
    table.push_back({"data that runs past its record", Marched("BAD.BIN", e.output, half), half,
                     static_cast<std::uint32_t>(e.output.size())});
  }
  table.push_back({"a stored size beyond its record's data",
                   Stored("BAD.BIN", Pattern(100, 4), Opt().Size(107)), {}, 0});

  const Bytes good = Pattern(5000, 5);
  std::vector<DosCase> cases;
  for (const Case& t : table) {
    // The archiver's unpacker refuses each one.
    if (!t.stream.empty() || t.size == 0) {
      EXPECT_NE(test::FastDecode(t.stream, t.size).status, DecodeStatus::kOk) << t.what;
    }
    cases.emplace_back(Sfx({Stored("GOOD.BIN", good), t.record, Stored("NEXT.TXT", Text("next"))}), "yyyy");
  }
  Run(cases);
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].what);
    const DosCase& c = cases[i];
    EXPECT_EQ(c.status, 4);
    const std::string out = Shown(c.output);
    const std::string start = kBanner + "GOOD.BIN ..\r\nBAD.BIN ";
    EXPECT_EQ(out.substr(0, start.size()), start);
    // Dots for the blocks written before the damage showed, then the error.
    EXPECT_EQ(out.substr(start.size()).find_first_not_of('.'), out.size() - start.size() - kBad.size());
    EXPECT_EQ(out.substr(out.size() - kBad.size()), kBad);
    EXPECT_EQ(ListHostDir(c.dir), std::vector<std::string>{"GOOD.BIN"});
    EXPECT_TRUE(HoldsBytes(c.dir / "GOOD.BIN", good));
  }
}

TEST_F(SfxRefusal, CodesWithMuchRoomLeftDecodeAsTheUnpackerDecodes) {
  // A code the packer never writes but the unpacker takes: one codeword of 1 bit and two
  // of 17, whose values lie just below 2^16 with as much room left below them. Such
  // codes decode, and a value they leave free is refused, as the unpacker has it.
  test::Lengths sparse{};
  sparse['a'] = 1;
  sparse['b'] = 17;
  sparse['c'] = 17;
  struct Case {
    Bytes stream;
    std::uint32_t size;
  };
  std::vector<Case> table;
  table.push_back({WithSharedLengths(sparse, {Literal('b'), Literal('c'), Literal('a'), Literal('c'), Literal('b')}), 6});
  Bytes deep = WithSharedLengths(sparse, {Literal('c')});
  deep.back() &= 0xF0;  // the padding: a 0 and the zeros behind, a value far below b and c
  deep.insert(deep.end(), 6, 0);
  table.push_back({deep, 3});
  std::vector<DosCase> cases;
  std::vector<test::DecodeResult> expected;
  for (const Case& t : table) {
    expected.push_back(test::FastDecode(t.stream, t.size));
    cases.emplace_back(Sfx({Marched("S.BIN", expected.back().output, t.stream, Opt().Size(t.size))}));
  }
  ASSERT_EQ(expected[0].status, DecodeStatus::kOk);
  ASSERT_EQ(expected[0].output, Text("abcacb"));
  ASSERT_NE(expected[1].status, DecodeStatus::kOk);
  Run(cases);
  EXPECT_EQ(cases[0].status, 0);
  EXPECT_TRUE(HoldsBytes(cases[0].dir / "S.BIN", Text("abcacb")));
  EXPECT_EQ(cases[1].status, 4);
  EXPECT_TRUE(ListHostDir(cases[1].dir).empty());
}

void WriteFile(const fs::path& path, const Bytes& data) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                              static_cast<std::streamsize>(data.size()));
}

std::string VariantName(std::size_t i) { return "V" + std::to_string(100 + i) + ".BIN"; }

TEST_F(SfxRefusal, AgreesWithTheArchiverOnDamagedCopiesOfAPackedFile) {
  // A text that packs with codes of its own, packed by the archiver; then copies of its
  // record with bits flipped in the coded data, most of them in the table header. What
  // `mekzo -e` refuses, the stub refuses with status 4; what it extracts (with or without
  // a checksum warning), the stub extracts to the same bytes.
  const fs::path work = root_.string() + "_work";
  fs::create_directories(work);
  std::mt19937 rng(17);
  std::string words;
  const char* vocabulary[] = {"stub ", "archive ", "record ", "the ", "of ", "copy ", "table ", "refuses ",
                              "history ", "code\r\n", "bits ", "a ", "DOS "};
  while (words.size() < 12000) words += vocabulary[rng() % std::size(vocabulary)];
  WriteFile(work / "TEXT.TXT", Text(words));
  ASSERT_NE(RunMekzo(work, {"-A", "PACKED", "TEXT.TXT"}).status, -1);
  const Bytes packed = ReadHostFile(work / "PACKED.MKZ");
  ASSERT_GT(packed.size(), 24u + 8);
  const FileRecord header = DecodeFileRecord(std::span<const std::uint8_t, 24>(packed.data(), 24));
  ASSERT_EQ(header.method, kMethodMarched);
  const std::size_t data_at = 24 + header.name_length;
  const Bytes stream(packed.begin() + static_cast<std::ptrdiff_t>(data_at), packed.end());

  constexpr std::size_t kVariants = 60;
  std::vector<Bytes> records;
  Bytes archive;
  for (std::size_t i = 0; i < kVariants; ++i) {
    Bytes damaged = stream;
    const std::size_t reach = i % 3 == 2 ? damaged.size() : std::min<std::size_t>(damaged.size(), 400);
    for (std::size_t k = 0; k <= i % 2; ++k) damaged[rng() % reach] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    // The variant's own name, with the header's size, checksum and time stamp.
    const Bytes record = Marched(VariantName(i), Bytes(static_cast<std::size_t>(header.initial_size)), damaged,
                                 Opt().Sum(header.checksum).At(std::uint32_t{header.file_date} << 16 | header.file_time));
    records.push_back(record);
    archive = Concat({archive, record});
  }
  WriteFile(work / "ALL.MKZ", archive);
  ASSERT_NE(RunMekzo(work, {"-E", "ALL"}).status, -1);

  std::vector<DosCase> cases;
  for (const Bytes& r : records) cases.emplace_back(Sfx({r, Stored("NEXT.TXT", Text("next"))}), "yyyy");
  Run(cases);
  std::size_t refused = 0;
  for (std::size_t i = 0; i < kVariants; ++i) {
    SCOPED_TRACE(VariantName(i));
    const DosCase& c = cases[i];
    const fs::path extracted = work / VariantName(i);
    if (!fs::exists(extracted)) {
      ++refused;
      EXPECT_EQ(c.status, 4);
      EXPECT_TRUE(ListHostDir(c.dir).empty());
    } else {
      EXPECT_EQ(c.status, 0);
      EXPECT_TRUE(HoldsBytes(c.dir / VariantName(i), ReadHostFile(extracted)));
      EXPECT_TRUE(fs::exists(c.dir / "NEXT.TXT"));
    }
  }
  // Both outcomes occur, or the test shows little.
  EXPECT_GT(refused, kVariants / 10);
  EXPECT_LT(refused, kVariants - kVariants / 10);
  if (!HasFailure()) fs::remove_all(work);
}

TEST_F(SfxRefusal, AQuestionAtTheEndOfTheInputIsNo) {
  // Standard input is an empty file: the replace question and a message entry both take
  // the end of the input as N, and the stub ends.
  std::vector<DosCase> cases;
  cases.emplace_back(Sfx({Stored("A.TXT", Text("new")), Stored("B.TXT", Text("b"))}), "",
                     std::vector<std::pair<std::string, Bytes>>{{"A.TXT", Text("old")}});
  cases.emplace_back(Sfx({Stored("!", Text("Read me.\r\n")), Stored("B.TXT", Text("b"))}), "");
  // Keys that run out before a Y or an N.
  cases.emplace_back(Sfx({Stored("A.TXT", Text("new")), Stored("B.TXT", Text("b"))}), "x?\r\n",
                     std::vector<std::pair<std::string, Bytes>>{{"A.TXT", Text("old")}});
  Run(cases);
  for (const std::size_t i : {std::size_t{0}, std::size_t{2}}) {
    EXPECT_EQ(cases[i].status, 0) << i;
    EXPECT_EQ(Shown(cases[i].output), kBanner + "A.TXT - Перезаписать? [Y/N] N \r\nB.TXT .\r\n") << i;
    EXPECT_TRUE(HoldsBytes(cases[i].dir / "A.TXT", Text("old"))) << i;
    EXPECT_TRUE(HoldsBytes(cases[i].dir / "B.TXT", Text("b"))) << i;
  }
  EXPECT_EQ(cases[1].status, 1);
  EXPECT_EQ(Shown(cases[1].output), kBanner + "Read me.\r\n[Y/N] N ");
  EXPECT_TRUE(ListHostDir(cases[1].dir).empty());
}

}  // namespace
}  // namespace mekzo
