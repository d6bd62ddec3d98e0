// The command line as a user meets it: the built program run in a temporary directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "record_bytes.h"

namespace mekzo::test {
namespace {

const std::string kUsage =
    "USAGE:\tMekzo [options] [archive] [files]\n"
    "\n"
    "options: {-|/}option ...\n"
    "archive: ArchiveFileName[*ArchiveSubDirectory] (MKZ - default extension)\n"
    "files  : FileName ... (Wildcard *, ? ok. Default is ALL files)\n"
    "\n"
    "List of options:\n"
    "     A         Append files to archive\n"
    "     F         Freshen files in archive\n"
    "     M         Move files to archive (and deletes sources)\n"
    "     U         Update files in archive\n"
    "     D         Delete files from archive\n"
    "     E         Extract files from archive\n"
    "     T         Test files in archive\n"
    "     V         View files\n"
    "     H         Help screen\n"
    "     S         Make self-extracting archive\n"
    "     R         Recurse sub-directories\n"
    "When archive specified, default is V option\n";

const std::string kRule(79, '-');
const std::string kListingHead =
    kRule + "\n  File name |Initial| Packed| Ratio|   Date   |  Time  |  Method  | CRC-32\n" + kRule + "\n";

// An archive of one stored file A.TXT ("abc", 27 + 3 bytes) and an empty directory DOC.
std::string SmallArchive() { return StoredFile("A.TXT", "abc") + DirRecordBytes("DOC") + DirEndBytes(); }

std::string SmallListing(const std::string& name) {
  return "Архив " + name + "\n" + kListingHead +
         "       A.TXT|      3|     32|-----%| 0- 0-1980| 0: 0: 0|    Stored|          0\n"
         "         DOC|SUB-DIR|     13|\n" +
         kRule + "\n   1 file(s):      3      32 -----%\n";
}

TEST(Cli, WithoutAnArchiveShowsTheUsageScreen) {
  TempDir dir;
  const std::vector<std::vector<std::string>> cases = {
      {}, {"-V"}, {"-H"}, {"/A"}, {"/e"}, {"-"}, {"/"}, {"-A"}, {"-U"}, {"-F"}, {"-M"}, {"-S"}, {"-D"}, {"-E", "-R"},
  };
  for (const auto& args : cases) {
    const RunResult r = RunMekzo(dir.path(), args);
    EXPECT_EQ(r.out, kBanner + kUsage) << (args.empty() ? "(none)" : args[0]);
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_TRUE(dir.Names().empty());  // nothing made up from an empty archive name
}

TEST(Cli, AnArchiveAloneIsListed) {
  TempDir dir;
  dir.Write("ARC.MKZ", SmallArchive());
  // H selects nothing; a lone "-" or "/" neither; lower case equals upper case.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"ARC"}, {"arc"}, {"ARC.MKZ"}, {"arc.mkz"}, {"-H", "ARC"}, {"-v", "arc"}, {"/V", "Arc"}, {"-", "ARC"},
           {"/", "arc", "*.*"}, {"-v", "arc", "*.txt", "*"}}) {
    const RunResult r = RunMekzo(dir.path(), args);
    EXPECT_EQ(r.out, kBanner + SmallListing("ARC.MKZ")) << args.back();
    EXPECT_EQ(r.status, 0);
  }
}

TEST(Cli, ArchiveNamesAndExtensions) {
  TempDir dir;
  dir.Write("ARC.BAK", SmallArchive());
  dir.Write("ARC", SmallArchive());
  dir.Write("LONGNAME.MKZ", SmallArchive());
  dir.Write("Long Archive.Backup", SmallArchive());
  EXPECT_EQ(RunMekzo(dir.path(), {"arc.bak"}).out, kBanner + SmallListing("ARC.BAK"));
  EXPECT_EQ(RunMekzo(dir.path(), {"arc."}).out, kBanner + SmallListing("ARC"));  // no extension at all
  // A host name that is no 8.3 name is found whole, or by its alias.
  EXPECT_EQ(RunMekzo(dir.path(), {"long archive.backup"}).out, kBanner + SmallListing("LONG ARCHIVE.BACKUP"));
  EXPECT_EQ(RunMekzo(dir.path(), {"LONG~H47.BAC"}).out, kBanner + SmallListing("LONG~H47.BAC"));
  // The archive name is never cut: LONGNAMEABC is not LONGNAME.
  const RunResult other = RunMekzo(dir.path(), {"longnameabc"});
  EXPECT_EQ(other.out, kBanner + "Не могу найти архив LONGNAMEABC.MKZ!\n");
  EXPECT_EQ(other.status, 6);
}

TEST(Cli, SlashStartsAnOptionOnlyWhenShort) {
  TempDir dir;
  dir.Write("ARC.MKZ", SmallArchive());
  const std::string absolute = (dir / "arc").string();
  const RunResult r = RunMekzo(dir.path(), {absolute});
  // Shown as the DOS path it became.
  std::string dos = absolute + ".MKZ";
  for (char& c : dos) c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(r.out, kBanner + SmallListing(dos));
  EXPECT_EQ(r.status, 0);

  const RunResult missing = RunMekzo(dir.path(), {"/tmp/x"});
  EXPECT_EQ(missing.out, kBanner + "Не могу найти архив \\TMP\\X.MKZ!\n");
  EXPECT_EQ(missing.status, 6);
}

TEST(Cli, Errors) {
  TempDir dir;
  dir.Write("ARC.MKZ", SmallArchive());
  struct Case {
    std::vector<std::string> args;
    std::string message;
    int status;
  } cases[] = {
      {{"-A", "ARC", "*.C", "SUB/*.H"}, "Не могу обработать много директорий!", 4},
      {{"-A", "ARC", "SUB\\*.C", "*.H"}, "Не могу обработать много директорий!", 4},
      {{"-a", "arc", "sub/*.c", "SUB\\*.H", "other/*.x"}, "Не могу обработать много директорий!", 4},
      {{"-D", "ARC", "NOPE.TXT"}, "Нет файлов!", 5},
      {{"NOPE"}, "Не могу найти архив NOPE.MKZ!", 6},
      {{"-d", "nope.bak", "x"}, "Не могу найти архив NOPE.BAK!", 6},
      {{"-E", "nope"}, "Не могу найти архив NOPE.MKZ!", 6},
      {{"ARC*DOC\\SRC"}, "В архиве нет директория DOC\\SRC\\", 9},
      {{"arc*do"}, "В архиве нет директория DO\\", 9},
      {{"ARC*X"}, "В архиве нет директория X\\", 9},
      {{"-D", "ARC*X/Y", "*.*"}, "В архиве нет директория X\\Y\\", 9},
      {{"ARC*" + std::string(67, 'A')}, "В архиве нет директория " + std::string(67, 'A') + "\\", 9},
  };
  for (const Case& c : cases) {
    const RunResult r = RunMekzo(dir.path(), c.args);
    EXPECT_EQ(r.out, kBanner + c.message + "\n") << c.args.back();
    EXPECT_EQ(r.status, c.status) << c.args.back();
    // Nothing was written, no temporary file was left, the archive is as it was.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"ARC.MKZ"});
    EXPECT_EQ(dir.Read("ARC.MKZ"), SmallArchive());
  }
}

TEST(Cli, LongArgumentsAreNeverCutIntoAnotherPath) {
  TempDir dir;
  dir.Write("ARC.MKZ", SmallArchive());
  // Cut at 79 characters, this argument would name ARC.MKZ.
  std::string dots;
  for (int i = 0; i < 38; ++i) dots += "./";
  const std::string deeper = dots + "ARCHIVE1/DEEP";
  ASSERT_EQ((dots + "ARC").size(), 79u);
  const RunResult r = RunMekzo(dir.path(), {deeper});
  std::string shown = deeper + ".MKZ";
  for (char& c : shown) c = c == '/' ? '\\' : c;
  EXPECT_EQ(r.out, kBanner + "Не могу найти архив " + shown + "!\n");
  EXPECT_EQ(r.status, 6);

  // A name longer than the host allows is refused the same way.
  const RunResult too_long = RunMekzo(dir.path(), {std::string(300, 'X') + "/ARC"});
  EXPECT_EQ(too_long.out, kBanner + "Не могу найти архив " + std::string(300, 'X') + "\\ARC.MKZ!\n");
  EXPECT_EQ(too_long.status, 6);

  // An archive directory is a path of at most 67 characters: a longer one is refused whole.
  const std::string d20 = std::string(20, 'D');
  const std::string inner = d20 + "\\" + d20 + "\\" + d20 + "\\ABC\\";  // 67 characters
  ASSERT_EQ(inner.size(), 67u);
  dir.Write("DEEP.MKZ", DirRecordBytes(d20) + DirRecordBytes(d20) + DirRecordBytes(d20) + DirRecordBytes("ABC") +
                            StoredFile("IN.TXT", "") + DirEndBytes() + DirEndBytes() + DirEndBytes() + DirEndBytes());
  EXPECT_EQ(RunMekzo(dir.path(), {"DEEP*" + inner}).status, 0);
  const RunResult longer = RunMekzo(dir.path(), {"DEEP*" + inner + "X"});
  EXPECT_EQ(longer.out, kBanner + "В архиве нет директория " + inner + "X\\\n");
  EXPECT_EQ(longer.status, 9);
}

TEST(Cli, ArgumentsAfterTheArchiveAreMasks) {
  TempDir dir;
  dir.Write("ARC.MKZ", StoredFile("-E", "") + SmallArchive());
  // -E after the archive is the mask -E: the listing shows that file only.
  const RunResult r = RunMekzo(dir.path(), {"ARC", "-E"});
  EXPECT_EQ(r.out, kBanner + "Архив ARC.MKZ\n" + kListingHead +
                       "          -E|      0|     26|-----%| 0- 0-1980| 0: 0: 0|    Stored|          0\n"
                       "         DOC|SUB-DIR|     13|\n" +
                       kRule + "\n   1 file(s):      0      26 -----%\n");
  EXPECT_EQ(r.status, 0);
}

// Which operation ran, told by what it printed. The operations not yet built say so.
std::string OperationOf(const std::string& out) {
  if (out.find("Удаление файлов из архива") != std::string::npos) return "D";
  if (out.find("Распаковываю архив") != std::string::npos || out.find("operation E") != std::string::npos) return "E";
  if (out.find("ю архив ") != std::string::npos || out.find("operation A") != std::string::npos) return "A";
  if (out.find("Префикс распаковки") != std::string::npos || out.find("Перезаписать файл") != std::string::npos ||
      out.find("operation S") != std::string::npos) {
    return "S";
  }
  if (out.find("Архив ARC.MKZ\n") != std::string::npos) return "V";
  return "?";
}

TEST(Cli, DispatchPrecedence) {
  struct Case {
    std::vector<std::string> args;
    const char* runs;
  } cases[] = {
      {{"-S", "-A", "ARC"}, "S"},      {{"-A", "-S", "ARC"}, "S"},      {{"-D", "-A", "ARC", "X.TXT"}, "A"},
      {{"-E", "-U", "ARC"}, "A"},      {{"-E", "-D", "ARC"}, "E"},      {{"-D", "-E", "ARC"}, "E"},
      {{"-V", "-D", "ARC", "A.TXT"}, "D"}, {{"-D", "-V", "ARC", "A.TXT"}, "D"}, {{"-V", "ARC"}, "V"},
      {{"-R", "ARC"}, "V"},            {{"-AR", "ARC"}, "A"},           {{"-DX", "ARC", "A.TXT"}, "D"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("ARC.MKZ", SmallArchive());
    dir.Write("X.TXT", "x");  // something for the adding letters to add (never the archive itself)
    EXPECT_EQ(OperationOf(RunMekzo(dir.path(), c.args).out), c.runs) << c.args[0] << " " << c.args[1];
  }
}

}  // namespace
}  // namespace mekzo::test
