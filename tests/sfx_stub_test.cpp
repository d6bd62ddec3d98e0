// The self-extractor stub, run in a real DOS (DOSBox): archives are built here by hand,
// byte by byte, put behind the stub that the archiver carries, and run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/cp866.h"
#include "format/checksum.h"
#include "format/file_record.h"
#include "sfx_archive.h"
#include "sfx_dosbox.h"

namespace mekzo {
namespace {
namespace fs = std::filesystem;
using namespace test;  // NOLINT: the archive builders are this file's vocabulary

// Fields of a bit stream, most significant bit first. The last byte is completed with the
// leading bits of 00001000, as the packer completes it.
class BitWriter {
 public:
  BitWriter& Bits(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      pending_ = pending_ << 1 | (value >> i & 1);
      if (++pending_count_ == 8) {
        bytes_.push_back(static_cast<std::uint8_t>(pending_));
        pending_ = 0;
        pending_count_ = 0;
      }
    }
    return *this;
  }
  BitWriter& Repeat(std::uint32_t value, int count, int times) {
    for (int i = 0; i < times; ++i) Bits(value, count);
    return *this;
  }
  Bytes Finish() const {
    Bytes out = bytes_;
    if (pending_count_ > 0) out.push_back(static_cast<std::uint8_t>((pending_ << 8 | 0x08) >> pending_count_));
    return out;
  }

 private:
  Bytes bytes_;
  std::uint32_t pending_ = 0;
  int pending_count_ = 0;
};

// A coded stream in which every context is raw (the all-raw flag set): the escape
// section, the match parameter, the first byte, then 8 bits per symbol. Items go in as
// literals and copies; Expected() is what they unpack to.
class RawStream {
 public:
  RawStream(std::uint8_t escape, int min_match, std::uint8_t first,
            std::vector<std::pair<std::uint8_t, std::uint8_t>> exceptions = {})
      : min_match_(min_match) {
    escapes_.fill(escape);
    Bits(1, 1);  // all raw
    Bits(1, 1);  // escape flag
    Bits(escape, 8);
    for (auto [symbol, context] : exceptions) {
      escapes_[context] = symbol;
      Bits(1, 1);
      Bits(symbol, 8);
      Bits(context, 8);
    }
    Bits(0, 1);
    Bits(static_cast<std::uint32_t>(min_match - 2), 3);
    Bits(first, 8);
    Put(first);
  }

  RawStream& Literal(std::uint8_t x) {
    const std::uint8_t context = data_.back();
    Bits(x, 8);
    if (x == escapes_[context]) Bits(0, 8);
    Put(x);
    return *this;
  }
  RawStream& Literals(const Bytes& xs) {
    for (std::uint8_t x : xs) Literal(x);
    return *this;
  }
  // A copy of `length` bytes from `distance` back; the stream sends length - bias.
  RawStream& Copy(int distance, int length) {
    const int code = length - (min_match_ - 1);
    if (code < 1 || code > 255 || distance < 0 || distance > 0xFFFF) throw std::logic_error("no such copy");
    Bits(escapes_[data_.back()], 8);
    Bits(static_cast<std::uint32_t>(code), 8);
    Bits(static_cast<std::uint32_t>(distance & 0xFF), 8);
    Bits(static_cast<std::uint32_t>(distance >> 8), 8);
    if (fill_ + length > 4096) Flush();  // a copy never straddles a block write
    fill_ += length;
    for (int i = 0; i < length; ++i) data_.push_back(data_[data_.size() - static_cast<std::size_t>(distance)]);
    return *this;
  }

  Bytes Stream() const { return bits_.Finish(); }
  const Bytes& Expected() const { return data_; }
  // The progress line: a dot per block write, the final one included.
  std::string Dots() const { return std::string(static_cast<std::size_t>(flushes_ + 1), '.'); }

 private:
  void Put(std::uint8_t x) {
    if (fill_ == 4096) Flush();
    ++fill_;
    data_.push_back(x);
  }
  void Flush() {
    ++flushes_;
    fill_ = 0;
  }

  void Bits(std::uint32_t value, int count) { bits_.Bits(value, count); }

  int min_match_;
  std::array<std::uint8_t, 256> escapes_{};
  BitWriter bits_;
  Bytes data_;
  int fill_ = 0;
  int flushes_ = 0;
};

// Outputs are compared as UTF-8, so that a failure shows readable text.
const std::string kBanner = "MkSFX (small) v1.1\r\n";
const std::string kBad = "\r\nПлохой архив!\r\n";
std::string Shown(const std::string& cp866) { return Cp866ToUtf8(cp866); }

using StampPair = std::pair<std::uint16_t, std::uint16_t>;
StampPair Split(std::uint32_t s) { return {static_cast<std::uint16_t>(s), static_cast<std::uint16_t>(s >> 16)}; }

class SfxStub : public DosTest {};

TEST(SfxStubImage, IsTheAssembledStub) {
  const Bytes stub = CarriedStub();
  ASSERT_EQ(stub.size(), kStub);
  const fs::path built = fs::path(MEKZO_BINARY).parent_path() / "sfx" / "MKSFX.EXE";
  ASSERT_TRUE(fs::exists(built)) << built;
  EXPECT_EQ(stub, ReadHostFile(built));
  // The executable header: DOS loads the whole stub and gives it the memory its data
  // area, stack and decode tables need.
  auto word = [&](std::size_t at) { return static_cast<unsigned>(stub[at] | stub[at + 1] << 8); };
  EXPECT_EQ(stub[0], 'M');
  EXPECT_EQ(stub[1], 'Z');
  const unsigned last = word(2), pages = word(4);
  EXPECT_EQ((pages - 1) * 512 + (last == 0 ? 512 : last), kStub);
  EXPECT_EQ(word(6), 0u);  // no relocations
  EXPECT_EQ(word(8), 2u);  // a 32-byte header
  EXPECT_EQ(word(10), word(12));
  const unsigned image_paras = (kStub - 32 + 15) / 16;
  const unsigned stack_end = word(14) * 16 + word(16);
  EXPECT_LE(stack_end, (image_paras + word(10)) * 16);
  EXPECT_LT(word(20), kStub - 32);  // the entry lies in the image
}

TEST_F(SfxStub, ExtractsStoredFilesAndDirectories) {
  const Bytes hello = Text("hello, world\r\n");
  const Bytes big = Pattern(10000, 7);
  const Bytes block = Pattern(4096, 8);
  const Bytes odd = Pattern(4099, 9);
  const std::uint32_t s1 = Stamp(1980, 1, 1, 0, 0, 0), s2 = Stamp(2107, 12, 31, 23, 59, 58),
                      s3 = Stamp(2001, 7, 14, 12, 30, 10);
  std::vector<DosCase> cases(3);
  cases[0].program = Sfx({});
  // A directory record's reserved byte steps over as many bytes behind its name.
  cases[2].program = Sfx({DirRec("RES", 3), Text("xyz"), Stored("IN.TXT", hello), DirEnd()});
  cases[1].program =
      Sfx({Stored("HELLO.TXT", hello, Opt().At(s1)), Stored("EMPTY.DAT", {}, Opt().At(s2)),
           DirRec("SUB"), Stored("BIG.BIN", big, Opt().At(s3)), DirRec("EMPTYDIR"), DirEnd(),
           DirRec("DEEP"), Stored("BLOCK.BIN", block), DirEnd(), DirEnd(),
           Stored("ODD.BIN", odd, Opt().Extra("shown by nobody")), DirRec("LAST"), DirEnd()});
  Run(cases);

  EXPECT_EQ(cases[0].status, 0);
  EXPECT_EQ(Shown(cases[0].output), kBanner);
  EXPECT_TRUE(ListHostDir(cases[0].dir).empty());

  const DosCase& c = cases[1];
  EXPECT_EQ(c.status, 0);
  // One dot per block written and one for the final flush, even an empty one.
  EXPECT_EQ(Shown(c.output), kBanner + "HELLO.TXT .\r\nEMPTY.DAT .\r\nSUB\\BIG.BIN ...\r\n"
                                "SUB\\DEEP\\BLOCK.BIN .\r\nODD.BIN ..\r\n");
  EXPECT_EQ(ListHostDir(c.dir),
            (std::vector<std::string>{"EMPTY.DAT", "HELLO.TXT", "LAST/", "ODD.BIN", "SUB/"}));
  EXPECT_EQ(ListHostDir(c.dir / "SUB"),
            (std::vector<std::string>{"BIG.BIN", "DEEP/", "EMPTYDIR/"}));
  EXPECT_TRUE(HoldsBytes(c.dir / "HELLO.TXT", hello));
  EXPECT_TRUE(fs::exists(c.dir / "EMPTY.DAT"));
  EXPECT_EQ(fs::file_size(c.dir / "EMPTY.DAT"), 0u);
  EXPECT_TRUE(HoldsBytes(c.dir / "SUB" / "BIG.BIN", big));
  EXPECT_TRUE(HoldsBytes(c.dir / "SUB" / "DEEP" / "BLOCK.BIN", block));
  EXPECT_TRUE(HoldsBytes(c.dir / "ODD.BIN", odd));
  EXPECT_EQ(c.stamps, (std::vector<StampPair>{Split(s1), Split(s2), Split(s3), Split(kStampA), Split(kStampA)}));

  EXPECT_EQ(cases[2].status, 0);
  EXPECT_EQ(Shown(cases[2].output), kBanner + "RES\\IN.TXT .\r\n");
  EXPECT_TRUE(HoldsBytes(cases[2].dir / "RES" / "IN.TXT", hello));
}



TEST_F(SfxStub, DecodesCodedStreams) {
  // The two streams of the format's examples, then all-raw streams built here: escaped
  // literals, escape exceptions, copies at every distance the packer uses, copies that
  // repeat, straddle a block boundary or reach back into the sliding history.
  const Bytes ab = Text("ab");
  const Bytes escaped = {0x61, 0x23, 0x62};
  RawStream repeat(0x23, 3, 'x');
  repeat.Literal('y').Copy(1, 200).Copy(2, 50).Literal(0x23).Literal('z');
  RawStream far(0xFF, 9, 0);  // the longest copies: 263 bytes
  // 4000 bytes in the buffer: the copy writes them first and then takes its source
  // wholly from the history.
  far.Literals(Pattern(3999, 11)).Copy(3000, 200);
  far.Literals(Pattern(6000, 12)).Copy(8191, 263).Copy(4096, 100).Copy(1, 9);
  for (int i = 0; i < 40; ++i) far.Copy(37 + i * 200, 60 + i).Literal(static_cast<std::uint8_t>(i));
  RawStream exceptions(0x00, 6, 'A', {{'B', 'A'}, {0x7F, 'B'}});
  // In context A the escape symbol is B: a plain B there is escaped; in context B it is 7F.
  exceptions.Literals(Text("B")).Literal(0x7F).Literal(0x00).Literals(Text("AB")).Copy(4, 6).Literals(Text("A"));

  std::vector<DosCase> cases(1);
  cases[0].program = Sfx({Marched("AB.TXT", ab, {0xC8, 0xC9, 0x85, 0x88}),
                          Marched("ESC.BIN", escaped, {0xC8, 0xCD, 0x84, 0x8C, 0x01, 0x88}),
                          Marched("REPEAT.BIN", repeat.Expected(), repeat.Stream()),
                          Marched("FAR.BIN", far.Expected(), far.Stream()),
                          Marched("EXC.BIN", exceptions.Expected(), exceptions.Stream())});
  Run(cases);
  const DosCase& c = cases[0];
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(Shown(c.output), kBanner + "AB.TXT .\r\nESC.BIN .\r\nREPEAT.BIN .\r\nFAR.BIN " + far.Dots() +
                                 "\r\nEXC.BIN .\r\n");
  EXPECT_TRUE(HoldsBytes(c.dir / "AB.TXT", ab));
  EXPECT_TRUE(HoldsBytes(c.dir / "ESC.BIN", escaped));
  EXPECT_TRUE(HoldsBytes(c.dir / "REPEAT.BIN", repeat.Expected()));
  EXPECT_TRUE(HoldsBytes(c.dir / "FAR.BIN", far.Expected()));
  EXPECT_TRUE(HoldsBytes(c.dir / "EXC.BIN", exceptions.Expected()));
  EXPECT_EQ(c.stamps.size(), 5u);
}

TEST_F(SfxStub, AsksBeforeReplacingAFile) {
  const Bytes old_text = Text("old contents");
  const Bytes a = Text("new A"), b = Text("new B");
  const Bytes exe = Sfx({Stored("A.TXT", a), DirRec("SUB"), Stored("B.TXT", b), DirEnd()});
  const std::vector<std::pair<std::string, Bytes>> present = {{"A.TXT", old_text}, {"SUB/B.TXT", old_text}};
  // Keys other than Y and N, in either case, are ignored.
  const char* keys[] = {"NN", "yY", "x1 \r\nn?Y", "Yn"};
  std::vector<DosCase> cases;
  for (const char* k : keys) cases.emplace_back(exe, k, present);
  Run(cases);
  const std::string ask = " - Перезаписать? [Y/N] ";
  auto expect = [&](const DosCase& c, char first, char second) {
    EXPECT_EQ(c.status, 0) << c.keys;
    EXPECT_EQ(Shown(c.output), kBanner + "A.TXT" + ask + first + " " + (first == 'Y' ? ".\r\n" : "\r\n") +
                                   "SUB\\B.TXT" + ask + second + " " + (second == 'Y' ? ".\r\n" : "\r\n"))
        << c.keys;
    EXPECT_TRUE(HoldsBytes(c.dir / "A.TXT", first == 'Y' ? a : old_text)) << c.keys;
    EXPECT_TRUE(HoldsBytes(c.dir / "SUB" / "B.TXT", second == 'Y' ? b : old_text)) << c.keys;
  };
  expect(cases[0], 'N', 'N');
  expect(cases[1], 'Y', 'Y');
  expect(cases[2], 'N', 'Y');
  expect(cases[3], 'Y', 'N');
  EXPECT_EQ(cases[0].stamps.size(), 0u);
  EXPECT_EQ(cases[1].stamps.size(), 2u);
}

TEST_F(SfxStub, ShowsMessageEntriesAndAsksToGoOn) {
  const Bytes message = Text("Read this first.\r\nIt is short.\r\n");
  RawStream packed('#', 3, 'P');
  packed.Literals(Text("acked message, ")).Copy(15, 14);
  const Bytes exe = Sfx({Stored("!", message), Stored("A.TXT", Text("a")),
                         Marched("!", packed.Expected(), packed.Stream()), Stored("B.TXT", Text("b"))});
  std::vector<DosCase> cases(3);
  cases[0] = DosCase(exe, "n");
  cases[1] = DosCase(exe, "yY");
  cases[2] = DosCase(exe, "?yN");
  Run(cases);
  const std::string packed_text(packed.Expected().begin(), packed.Expected().end());
  const std::string shown(message.begin(), message.end());

  EXPECT_EQ(cases[0].status, 1);
  EXPECT_EQ(Shown(cases[0].output), kBanner + shown + "[Y/N] N ");
  EXPECT_TRUE(ListHostDir(cases[0].dir).empty());

  EXPECT_EQ(cases[1].status, 0);
  EXPECT_EQ(Shown(cases[1].output),
            kBanner + shown + "[Y/N] Y \r\nA.TXT .\r\n" + packed_text + "[Y/N] Y \r\nB.TXT .\r\n");
  EXPECT_EQ(ListHostDir(cases[1].dir), (std::vector<std::string>{"A.TXT", "B.TXT"}));

  EXPECT_EQ(cases[2].status, 1);
  EXPECT_EQ(Shown(cases[2].output), kBanner + shown + "[Y/N] Y \r\nA.TXT .\r\n" + packed_text + "[Y/N] N ");
  EXPECT_EQ(ListHostDir(cases[2].dir), (std::vector<std::string>{"A.TXT"}));
}

TEST_F(SfxStub, ReportsADamagedFileAndGoesOn) {
  // A checksum that differs is reported after the dots; the file stays, as the
  // archiver's unpacker leaves it.
  const Bytes data = Pattern(5000, 3);
  std::vector<DosCase> cases(1);
  cases[0].program = Sfx({Stored("BAD.BIN", data, Opt().Sum(ChecksumOf(data) ^ 1)), Stored("GOOD.BIN", data),
                          Stored("LAST.TXT", Text("last"))});
  Run(cases);
  const DosCase& c = cases[0];
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(Shown(c.output), kBanner + "BAD.BIN ..Плохой архив!\r\nGOOD.BIN ..\r\nLAST.TXT .\r\n");
  EXPECT_TRUE(HoldsBytes(c.dir / "BAD.BIN", data));
  EXPECT_TRUE(HoldsBytes(c.dir / "GOOD.BIN", data));
  EXPECT_TRUE(HoldsBytes(c.dir / "LAST.TXT", Text("last")));
}

TEST_F(SfxStub, RefusesBadArchives) {
  // Each case ends with the bad-archive error and status 4; nothing is written outside
  // the working directory, and only what came before the bad record is inside it.
  const Bytes ok = Stored("OK.TXT", Text("ok"));
  const std::string eight = "ABCDEFGH";
  struct Case {
    const char* what;
    Bytes archive;
    std::vector<std::string> made;  // what the working directory holds afterwards
    std::string shown;              // what is printed between the banner and the error
  };
  auto nested = [&](int depth, const Bytes& inner) {
    Bytes a;
    for (int i = 0; i < depth; ++i) a = Concat({a, DirRec(eight)});
    return Concat({a, inner});
  };
  Bytes later_version = Stored("A.TXT", Text("abc"));
  later_version[21] = 0x12;  // the archiver's unpacker reads up to 0x11
  std::vector<Case> table = {
      {"a directory end at the top level", Concat({ok, DirEnd()}), {"OK.TXT"}, "OK.TXT .\r\n"},
      {"an unknown magic", Concat({ok, Text("ZMkX")}), {"OK.TXT"}, "OK.TXT .\r\n"},
      {"a magic that is not ZMk", Text("XMkF"), {}, ""},
      {"a record cut in its magic", Text("ZM"), {}, ""},
      {"a header cut short", Cut(Stored("A.TXT", Text("a")), 20), {}, ""},
      {"data cut short: the file goes", Cut(Stored("A.TXT", Pattern(300, 1)), 24 + 5 + 299), {}, "A.TXT "},
      {"an empty name", Stored("", Text("x")), {}, ""},
      {"the name .", Stored(".", Text("x")), {}, ""},
      {"the name ..", Stored("..", Text("x")), {}, ""},
      {"a name of dots", Stored("...", Text("x")), {}, ""},
      {"a backslash", Stored("..\\EVIL.TXT", Text("x")), {}, ""},
      {"a slash", Stored("../EVIL.TXT", Text("x")), {}, ""},
      {"a colon", Stored("C:EVIL.TXT", Text("x")), {}, ""},
      {"a control character", Stored("EVIL\x01.TXT", Text("x")), {}, ""},
      {"a directory ..", Concat({DirRec(".."), Stored("EVIL.TXT", Text("x"))}), {}, ""},
      {"a directory with a backslash", Concat({DirRec("A\\..\\.."), Stored("EVIL.TXT", Text("x"))}), {}, ""},
      {"an empty directory name", Concat({DirRec(""), Stored("EVIL.TXT", Text("x"))}), {}, ""},
      {"a record length of 0", Concat({Stored("A.TXT", Text("abc"), Opt().Length(0)), ok}), {}, ""},
      {"a record length below its header", Concat({Stored("A.TXT", Text("abc"), Opt().Length(28)), ok}), {}, ""},
      {"a negative record length", Concat({Stored("A.TXT", Text("abc"), Opt().Length(-8)), ok}), {}, ""},
      {"a negative size", Stored("A.TXT", Text("abc"), Opt().Size(0x80000000)), {}, ""},
      {"an unknown method leaves no file", Stored("A.TXT", Text("abc"), Opt().Method(2)), {}, ""},
      {"a later version leaves no file", later_version, {}, ""},
      {"a path longer than the buffer", nested(9, ok), {"ABCDEFGH/"}, ""},
      {"a name that makes the path too long", nested(7, Concat({DirRec("ABCD"), Stored("ABCDEFGH.TXT", Text("x"))})),
       {"ABCDEFGH/"}, ""},
  };
  std::vector<DosCase> cases;
  for (const Case& t : table) cases.emplace_back(Sfx({t.archive}), "yyyy");
  Run(cases);
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].what);
    EXPECT_EQ(cases[i].status, 4);
    EXPECT_EQ(Shown(cases[i].output), kBanner + table[i].shown + kBad);
    EXPECT_EQ(ListHostDir(cases[i].dir), table[i].made);
  }
  // Nothing appeared beside the working directories.
  for (const std::string& name : ListHostDir(root_)) EXPECT_EQ(name.find("EVIL"), std::string::npos);
}

TEST_F(SfxStub, RefusesTablesThatDescribeNoCode) {
  // The table header: contexts 0..255 shared, 256..258 own (class code: 0 -> "0", 3 -> "1"),
  // escape symbol 0x23, the length alphabet 0 -> "0", 8 -> "1".
  auto header = [] {
    BitWriter w;
    w.Bits(0, 1).Bits(1, 3).Bits(0, 3).Bits(0, 3).Bits(1, 3);
    w.Repeat(0, 1, 256).Repeat(1, 1, 3);
    w.Bits(1, 1).Bits(0x23, 8).Bits(0, 1);
    w.Bits(8, 5).Bits(1, 4).Repeat(0, 4, 7).Bits(1, 4);
    return w;
  };
  // All 256 symbols of length 8: no count byte can hold them.
  BitWriter full = header();
  full.Repeat(1, 1, 256 * 3).Bits(2, 3).Bits('a', 8).Repeat(0, 8, 8);
  // A code of one symbol of length 8 leaves free values; a stream that uses one of them
  // must not lead the decoder out of its table.
  BitWriter sparse = header();
  sparse.Bits(1, 1).Repeat(0, 1, 255).Bits(1, 1).Repeat(0, 1, 255).Bits(1, 1).Repeat(0, 1, 255);
  sparse.Bits(2, 3).Bits('a', 8).Repeat(0, 8, 8);
  // A class code without any codeword.
  BitWriter no_classes;
  no_classes.Bits(0, 1).Repeat(0, 3, 4).Repeat(0, 8, 8);

  const Bytes data = Text("aaaaaaaaaaaa");
  std::vector<DosCase> cases;
  for (const BitWriter* w : {&full, &sparse, &no_classes})
    cases.emplace_back(Sfx({Marched("A.BIN", data, w->Finish()), Stored("NEXT.TXT", Text("n"))}));
  Run(cases);
  for (const DosCase& c : cases) {
    EXPECT_EQ(c.status, 4);
    EXPECT_EQ(Shown(c.output), kBanner + "A.BIN " + kBad);
    EXPECT_FALSE(fs::exists(c.dir / "NEXT.TXT"));
  }
}

TEST_F(SfxStub, ReportsWhatCannotBeWritten) {
  std::vector<DosCase> cases(1);
  // A directory stands where the file is to go.
  cases[0] = DosCase(Sfx({Stored("A.TXT", Text("a")), Stored("B.TXT", Text("b"))}), "yy", {{"A.TXT/", {}}});
  Run(cases);
  EXPECT_EQ(cases[0].status, 3);
  const std::string out = Shown(cases[0].output);
  EXPECT_EQ(out.substr(out.size() - std::string("\r\nНе могу записать!\r\n").size()), "\r\nНе могу записать!\r\n");
  EXPECT_FALSE(fs::exists(cases[0].dir / "B.TXT"));
}

}  // namespace
}  // namespace mekzo
