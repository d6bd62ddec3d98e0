// The V listing of archives built from bytes: rows, ratios, dates, totals, directories.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "base/cp866.h"

#include "archive/list_archive.h"
#include "cli_runner.h"
#include "format/checksum.h"
#include "record_bytes.h"

namespace mekzo::test {
namespace {

// Builds archives byte by byte, runs the program on them in a scratch directory and compares what
// it prints with an expected listing. Most tests join records from the builder functions, write
// them with TempDir, call RunMekzo and wrap the expected rows and totals with Listing(); two tests
// call FormatRatio and MethodName directly. The packed size in a row is the length of the whole
// record, header and name included: ABCDE.TXT with 3 bytes of data shows 24 + 9 + 3 = 36.
const std::string kRule(79, '-');

// Each row must bring its own newline, while the totals come without one. With no rows the closing
// rule follows the heading's rule directly.
std::string Listing(const std::string& name, const std::string& rows, const std::string& totals) {
  return kBanner + "Архив " + name + "\n" + kRule +
         "\n  File name |Initial| Packed| Ratio|   Date   |  Time  |  Method  | CRC-32\n" + kRule + "\n" + rows +
         kRule + "\n" + totals + "\n";
}

// A record of `record_length` bytes for a file of `initial_size` bytes, filled with zeros.
std::string Sized(const std::string& name, std::int32_t initial_size, std::int32_t record_length,
                  std::uint8_t method = kMethodMarched) {
  FileRecordFields fields;
  fields.name = name;
  fields.initial_size = initial_size;
  fields.method = method;
  // Pads the record to the wanted length: A.BIN at 453 bytes gets 453 - 24 - 5 = 424 zeros. The
  // subtraction is unsigned, so record_length must be at least 24 plus the name's length or it
  // wraps to a huge size.
  fields.data = std::string(static_cast<std::size_t>(record_length) - 24 - name.size(), '\0');
  return FileRecordBytes(fields);
}

// The ratio is packed over initial in six characters. Dashes stand in when either size is zero,
// when the initial size is negative and when the ratio passes the limit: 40/10 still shows 400.0%,
// 41/10 does not. The case of 3000000000 needs more than 32 signed bits.
TEST(FormatRatio, Texts) {
  struct Case {
    std::int64_t initial, packed;
    const char* text;
  } cases[] = {
      {1000, 453, " 45.3%"}, {0, 24, "-----%"},  {3, 36, "-----%"},     {10, 40, "400.0%"},
      {10, 41, "-----%"},    {100, 100, "100.0%"}, {5, 0, "-----%"},     {0, 0, "-----%"},
      {3000000000, 24, "  0.0%"}, {-5, 30, "-----%"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatRatio(c.initial, c.packed), c.text) << c.initial << "/" << c.packed;
}

TEST(MethodName, Names) {
  EXPECT_EQ(MethodName(0), "Stored");
  EXPECT_EQ(MethodName(1), "Marched");
  EXPECT_EQ(MethodName(2), "Compressed");
  // A number without a method of its own gives a name too, which the ODD row below relies on with
  // method 9.
  EXPECT_EQ(MethodName(7), "Unknown");
}

TEST(Listing, FileRows) {
  TempDir dir;
  FileRecordFields dated;
  dated.name = "DATED.TXT";
  dated.data = "hello";
  // As a signed 32-bit number this is 2309737967 - 4294967296 = -1985229329, the value in the row
  // below.
  dated.checksum = 0x89ABCDEF;  // top bit set: shown negative
  // The listing puts the month first, so this date reads " 3- 5-1990". Records without a date show
  // month 0 and day 0 of 1980.
  dated.date = DosDate(1990, 3, 5);
  dated.time = DosTime(9, 5, 4);
  FileRecordFields late;
  late.name = "LATE";
  late.checksum = 123456789;
  late.date = DosDate(2107, 12, 31);
  late.time = DosTime(23, 59, 58);
  late.method = kMethodCompressed;
  dir.Write("ARC.MKZ", Sized("A.BIN", 1000, 453) + StoredFile("ABCDE.TXT", "abc") + FileRecordBytes(dated) +
                           Sized("EMPTY", 0, 29, kMethodStored) + Sized("FOUR", 10, 40) + FileRecordBytes(late) +
                           Sized("ODD", 7, 27, 9));
  // The lower-case name without extension must find ARC.MKZ, and the heading shows the name as it
  // is on disk.
  const RunResult r = RunMekzo(dir.path(), {"arc"});
  // The last ratio comes from the sums and is no average of the rows: 651 / 1025 gives 63.5%.
  EXPECT_EQ(r.out, Listing("ARC.MKZ",
                           "       A.BIN|   1000|    453| 45.3%| 0- 0-1980| 0: 0: 0|   Marched|          0\n"
                           "   ABCDE.TXT|      3|     36|-----%| 0- 0-1980| 0: 0: 0|    Stored|          0\n"
                           "   DATED.TXT|      5|     38|-----%| 3- 5-1990| 9: 5: 4|    Stored|-1985229329\n"
                           "       EMPTY|      0|     29|-----%| 0- 0-1980| 0: 0: 0|    Stored|          0\n"
                           "        FOUR|     10|     40|400.0%| 0- 0-1980| 0: 0: 0|   Marched|          0\n"
                           "        LATE|      0|     28|-----%|12-31-2107|23:59:58|Compressed|  123456789\n"
                           "         ODD|      7|     27|385.7%| 0- 0-1980| 0: 0: 0|   Unknown|          0\n",
                           "   7 file(s):   1025     651  63.5%"));
  EXPECT_EQ(r.status, 0);
}

TEST(Listing, WideValuesPushTheRowAndTotalsDoNotOverflow) {
  TempDir dir;
  // Three records of 2 GiB of zeros each: more than 32 bits can sum.
  const std::string big = Sized("ZEROS", 2147483647, 600000);
  dir.Write("ARC.MKZ", big + big + big);
  const RunResult r = RunMekzo(dir.path(), {"ARC"});
  const std::string row = "       ZEROS|2147483647| 600000|  0.0%| 0- 0-1980| 0: 0: 0|   Marched|          0\n";
  // Three times 2147483647 is 6442450941. Ten digits overrun the seven-character column, which is
  // a minimum width, so digits are pushed along and not cut.
  EXPECT_EQ(r.out, Listing("ARC.MKZ", row + row + row, "   3 file(s):6442450941 1800000   0.0%"));
}

TEST(Listing, DirectoriesAndArchiveDirectories) {
  TempDir dir;
  // The tree is A.TXT, then DOC with B.TXT and an empty directory EMPTY, then an empty
  // SUBDIRECTORY. Each directory record needs its end record, so two of them close EMPTY and DOC
  // in a row.
  const std::string tree = StoredFile("A.TXT", "a") + DirRecordBytes("DOC") + StoredFile("B.TXT", "bb") +
                           DirRecordBytes("EMPTY") + DirEndBytes() + DirEndBytes() + DirRecordBytes("SUBDIRECTORY") +
                           DirEndBytes();
  dir.Write("ARC.MKZ", tree);
  const std::string a = "       A.TXT|      1|     30|-----%| 0- 0-1980| 0: 0: 0|    Stored|          0\n";
  const std::string b = "       B.TXT|      2|     31|-----%| 0- 0-1980| 0: 0: 0|    Stored|          0\n";
  // A directory's packed size is its record alone, 10 bytes plus the name, so DOC shows 13. It
  // does not enter the totals: the first case below sums to 30, which is A.TXT only.
  const std::string doc = "         DOC|SUB-DIR|     13|\n";
  const std::string empty = "       EMPTY|SUB-DIR|     15|\n";
  const std::string sub = "SUBDIRECTORY|SUB-DIR|     22|\n";
  // Without -R one level is listed; with it the contents of a directory follow its row. A path
  // behind the asterisk chooses the directory to list, whatever its letter case or closing slash.
  // File patterns choose among files only, so directory rows stay even where no file matches.
  struct Case {
    std::vector<std::string> args;
    std::string rows, totals;
  } cases[] = {
      {{"ARC"}, a + doc + sub, "   1 file(s):      1      30 -----%"},
      {{"-R", "ARC"}, a + doc + b + empty + sub, "   2 file(s):      3      61 -----%"},
      {{"-R", "ARC", "B.*"}, doc + b + empty + sub, "   1 file(s):      2      31 -----%"},
      {{"ARC*DOC"}, b + empty, "   1 file(s):      2      31 -----%"},
      {{"ARC*doc/"}, b + empty, "   1 file(s):      2      31 -----%"},
      {{"ARC*DOC\\EMPTY"}, "", "   0 file(s):      0       0 -----%"},
      {{"ARC", "*.DOC"}, doc + sub, "   0 file(s):      0       0 -----%"},
      // A directory part in the file arguments plays no part in V.
      {{"ARC", "DOC\\B.TXT"}, doc + sub, "   0 file(s):      0       0 -----%"},
      {{"ARC", "OTHER\\A.TXT"}, a + doc + sub, "   1 file(s):      1      30 -----%"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunMekzo(dir.path(), c.args);
    EXPECT_EQ(r.out, Listing("ARC.MKZ", c.rows, c.totals)) << c.args.back();
    EXPECT_EQ(r.status, 0);
  }
}

TEST(Listing, EmptyArchive) {
  TempDir dir;
  dir.Write("EMPTY.MKZ", "");
  // A file of zero bytes counts as an archive with nothing in it and not as a damaged one.
  EXPECT_EQ(RunMekzo(dir.path(), {"empty"}).out, Listing("EMPTY.MKZ", "", "   0 file(s):      0       0 -----%"));
  // A self-extracting archive shorter than its stub holds nothing.
  dir.Write("SHORT.EXE", std::string(1000, 'M'));
  EXPECT_EQ(RunMekzo(dir.path(), {"short.exe"}).out, Listing("SHORT.EXE", "", "   0 file(s):      0       0 -----%"));
}

TEST(Listing, SelfExtractingArchiveIsReadBehindTheStub) {
  TempDir dir;
  // 2 + 1848 bytes make up the 1850 of the stub, so the record starts exactly where reading
  // begins. Only the length and the leading MZ imitate a real stub.
  dir.Write("ARC.EXE", "MZ" + std::string(1848, '\x90') + StoredFile("A.TXT", "a"));
  const RunResult r = RunMekzo(dir.path(), {"arc.exe"});
  EXPECT_EQ(r.out, Listing("ARC.EXE", "       A.TXT|      1|     30|-----%| 0- 0-1980| 0: 0: 0|    Stored|          0\n",
                           "   1 file(s):      1      30 -----%"));
  // The same records without a stub in front are not an archive when read from offset 1850.
  dir.Write("NOSTUB.EXE", StoredFile("A.TXT", std::string(3000, 'a')));
  // The data starts at 24 + 5 = 29 and runs to 3029, so offset 1850 lands among the letters 'a',
  // where no record can begin.
  EXPECT_EQ(RunMekzo(dir.path(), {"nostub.exe"}).out, kBanner + "Плохой архив!\n");
}

TEST(Listing, ManyFilesAreCountedWhole) {
  TempDir dir;
  std::string bytes;
  const std::string one = StoredFile("A", "");
  // 65536 is one more than 16 bits can count, so a narrower counter would print 0. Each record
  // takes 24 + 1 bytes, which gives the packed total of 1638400.
  for (int i = 0; i < 65536; ++i) bytes += one;
  dir.Write("ARC.MKZ", bytes);
  const RunResult r = RunMekzo(dir.path(), {"ARC"});
  EXPECT_EQ(r.status, 0);
  // The search starts before the final newline, so it finds the one that ends the line above; the
  // text after it is the totals line.
  const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
  EXPECT_EQ(last, "65536 file(s):      0 1638400 -----%\n");
}

TEST(Listing, WideTotalsStayApart) {
  // One file of 123456789 bytes: both totals are nine digits wide. The archive is sparse;
  // the listing reads only the header.
  TempDir dir;
  FileRecordFields big;
  big.name = "A.TXT";
  big.initial_size = 123456789;
  // Sets the length in the header by hand, since the record is built without its data.
  big.record_length = 24 + 5 + 123456789;
  dir.Write("ARC.MKZ", FileRecordBytes(big));
  // Extends the file to the length its header claims. Without this the record would count as cut
  // short and the archive would be refused.
  std::filesystem::resize_file(dir / "ARC.MKZ", 24 + 5 + 123456789);
  const RunResult r = RunMekzo(dir.path(), {"ARC"});
  EXPECT_EQ(r.status, 0);
  const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
  EXPECT_EQ(last, "   1 file(s):123456789 123456818 100.0%\n");
}

TEST(Listing, MalformedArchivesAreRefusedAndLeftAlone) {
  TempDir dir;
  // This record is 24 + 5 + 3 = 32 bytes long, so cuts at 30 and 31 leave one and two of its three
  // data bytes.
  const std::string good = StoredFile("A.TXT", "abc");
  FileRecordFields backwards;
  backwards.name = "B.TXT";
  backwards.record_length = -30;
  const std::string cases[] = {
      good.substr(0, 30),                        // header and name whole, the data cut short
      good + good.substr(0, 31),                 // the last record cut inside its data
      good + "ZM",                               // a header cut off
      good + "ZMkX" + std::string(40, '\0'),     // unknown kind
      "PK\x03\x04" + good,                       // not an archive at all
      good + StoredFile(std::string(21, 'L'), ""),  // a name no record can bear
      good + FileRecordBytes(backwards),         // a walk that would go backwards
      DirRecordBytes("DOC") + "ZMkF" + std::string(10, '\0'),
      // The self-extractor steps over as many bytes behind the name as the reserved byte
      // says: such an archive would unpack other content under DOS than it lists here.
      good + DirRecordBytes("DOC").replace(8, 1, 1, '\x04') + "JUNK" + DirEndBytes(),
      good + DirEndBytes() + good,               // an end record that closes nothing
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string& bytes = cases[i];
    dir.Write("BAD.MKZ", bytes);
    const RunResult r = RunMekzo(dir.path(), {"-R", "BAD"});
    // The message is the whole output: a good record ahead of the damage must not be listed before
    // the refusal.
    EXPECT_EQ(r.out, kBanner + "Плохой архив!\n") << i;
    EXPECT_EQ(r.status, 1) << i;
    // Deleting must refuse as well, both for one named file and for a pattern through the whole
    // tree, although A.TXT is readable in several of these archives.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-D", "BAD", "A.TXT"},
                                                 std::vector<std::string>{"-D", "-R", "BAD", "*.*"}}) {
      const RunResult d = RunMekzo(dir.path(), args);
      EXPECT_EQ(d.status, 1) << i;
      EXPECT_EQ(dir.Read("BAD.MKZ"), bytes) << i;
      // The archive must be the only file left, so a half-written copy beside it fails the test.
      EXPECT_EQ(dir.Names(), std::vector<std::string>{"BAD.MKZ"}) << i;
    }
  }
}

TEST(Listing, BundledSample) {
  // The sample lists whole, and each stored copy is the file under samples/tree byte for byte.
  const std::filesystem::path samples = std::filesystem::path(MEKZO_SOURCE_DIR) / "samples";
  auto row = [&](const std::string& shown, const std::filesystem::path& file) {
    std::ifstream in(samples / "tree" / file, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), {});
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    const auto checksum = static_cast<std::int32_t>(ChecksumOf(bytes));
    // The record holds the name in CP866, one byte per character: ПРИВЕТ.TXT counts 10 there but
    // 16 in UTF-8. Both the packed size and the padding need the shorter count.
    const std::size_t name_length = Utf8ToCp866(shown)->size();
    char text[128];
    std::snprintf(text, sizeof text, "|%7zu|%7zu|%s| 6- 1-1990|12: 0: 0|    Stored|%11d\n", data.size(),
                  24 + name_length + data.size(), FormatRatio(static_cast<std::int64_t>(data.size()),
                  static_cast<std::int64_t>(24 + name_length + data.size())).c_str(), checksum);
    // Padded by hand because a printf width counts bytes and would fall short for Cyrillic. The
    // name may have at most 12 characters, or the unsigned subtraction wraps.
    return std::string(12 - name_length, ' ') + shown + text;
  };
  const RunResult r = RunMekzo(samples, {"-R", "SAMPLE.MKZ"});
  EXPECT_EQ(r.status, 0);
  const std::string rows = "        DOCS|SUB-DIR|     14|\n" + row("FORMAT.TXT", "DOCS/FORMAT.TXT") +
                           row("NOTES.TXT", "DOCS/NOTES.TXT") + row("HELLO.C", "HELLO.C") +
                           row("README.TXT", "README.TXT") + row("ПРИВЕТ.TXT", "ПРИВЕТ.TXT");
  // The totals differ by the overhead of the records: five headers of 24 bytes and 46 bytes of
  // names make 166, and 3251 + 166 = 3417.
  EXPECT_EQ(r.out, Listing("SAMPLE.MKZ", rows, "   5 file(s):   3251    3417 105.1%"));
}

}  // namespace
}  // namespace mekzo::test
