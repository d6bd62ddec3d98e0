// S: the stub that the archiver carries, followed by the whole archive, as ARC.EXE.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/stub_image.h"
#include "cli_runner.h"
#include "format/checksum.h"
#include "record_bytes.h"
#include "sfx_dosbox.h"

namespace mekzo::test {
namespace {
namespace fs = std::filesystem;

// Where the stub ends and the archive begins in a made program. The first test checks the carried
// stub against it; the others cut at this offset, so a stub of another size needs a new value
// here.
constexpr std::size_t kStub = 1850;

// The stub that the archiver carries in its image.
const std::string& CarriedStub() {
  // Built at the first call and kept for the whole run, so the reference stays valid.
  static const std::string stub(kStubImage.begin(), kStubImage.end());
  return stub;
}

// Kept apart from the rest so that the deletion test can work out what remains without it. It must
// be defined before kArchive, which is built from it.
const std::string kFirst = CheckedFile("A.TXT", "alpha\r\n");
// Has files before, inside and after a directory. The length 4 is given because the string would
// otherwise end at its leading zero byte.
const std::string kArchive = kFirst + DirRecordBytes("DOC") + CheckedFile("B.TXT", std::string(5000, 'b')) +
                             DirEndBytes() + CheckedFile("Z.BIN", std::string("\0\1\2\3", 4));
// The whole output of a run that had nothing to ask; the tests compare it exactly, so a stray
// question would fail them.
const std::string kWritten = kBanner + "Префикс распаковки записан.\n";

TEST(MakeSelfExtracting, WritesTheStubAndTheWholeArchive) {
  ASSERT_EQ(CarriedStub().size(), kStub);
  ASSERT_EQ(CarriedStub().substr(0, 2), "MZ");
  // The archive subdirectory, masks and other options play no part; the output goes
  // beside the archive, wherever that is.
  const std::vector<std::vector<std::string>> runs = {
      {"-S", "ARC"}, {"/s", "arc.mkz"}, {"-S", "-R", "ARC*DOC", "*.TXT"}, {"-S", "SUB/ARC"}};
  // Each run has a fresh directory with no older output, so no question is due and the input can
  // be empty.
  for (const auto& args : runs) {
    TempDir dir;
    // Only the last set of arguments names an archive in a subdirectory. The one ending in "*.TXT"
    // still works on ARC.MKZ.
    const bool sub = args.back() == "SUB/ARC";
    dir.Write(sub ? "SUB/ARC.MKZ" : "ARC.MKZ", kArchive);
    const RunResult r = RunMekzo(dir.path(), args, WithInput(""));
    EXPECT_EQ(r.out, kWritten) << args.back();
    EXPECT_EQ(r.status, 0);
    const std::string exe = dir.Read(sub ? "SUB/ARC.EXE" : "ARC.EXE");
    EXPECT_EQ(exe.size(), kArchive.size() + kStub);
    EXPECT_EQ(exe.substr(0, kStub), CarriedStub());
    EXPECT_EQ(exe.substr(kStub), kArchive);
    EXPECT_EQ(dir.Read(sub ? "SUB/ARC.MKZ" : "ARC.MKZ"), kArchive);  // the archive is not changed
    // The names are those of the top level, so the run in the subdirectory expects SUB alone:
    // nothing was written beside it.
    const std::vector<std::string> names =
        sub ? std::vector<std::string>{"SUB"} : std::vector<std::string>{"ARC.EXE", "ARC.MKZ"};
    EXPECT_EQ(dir.Names(), names);  // no temporary file left
  }
}

TEST(MakeSelfExtracting, CopiesASelfExtractingArchiveWholeBehindASecondStub) {
  TempDir dir;
  dir.Write("ARC.MKZ", kArchive);
  ASSERT_EQ(RunMekzo(dir.path(), {"-S", "ARC"}, WithInput("")).status, 0);
  const std::string first = dir.Read("ARC.EXE");
  // The made program gets the archive extension because -S refuses an archive that is already
  // named .EXE, as Refusals shows.
  fs::rename(dir / "ARC.EXE", dir / "TWICE.MKZ");
  const RunResult r = RunMekzo(dir.path(), {"-S", "TWICE"}, WithInput(""));
  EXPECT_EQ(r.out, kWritten);
  // The first stub is copied like any other data, so the result is stub, stub, archive.
  EXPECT_EQ(dir.Read("TWICE.EXE"), CarriedStub() + first);
}

// The first character of the first line decides, and y counts in either case. "Yes, please" is
// therefore a yes, while " y" with its leading blank, an empty line, the end of the input and an
// "n" followed by "y" all leave the old file.
TEST(MakeSelfExtracting, AsksBeforeReplacingAnOutputFile) {
  struct Case {
    const char* answer;
    bool replaced;
  } cases[] = {{"y\n", true}, {"Yes, please\n", true}, {"N\n", false}, {"\n", false}, {"", false},
               {" y\n", false}, {"n\ny\n", false}};
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("ARC.MKZ", kArchive);
    dir.Write("ARC.EXE", "an older program");
    const RunResult r = RunMekzo(dir.path(), {"-S", "ARC"}, WithInput(c.answer));
    const std::string question = kBanner + "Перезаписать файл ARC.EXE ? [Y/N] ";
    // Declined, the program ends with the question's line, which is then ended.
    EXPECT_EQ(r.out, c.replaced ? question + "Префикс распаковки записан.\n" : question + "\n") << c.answer;
    // Declining is a normal end, not an error.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.Read("ARC.EXE"), c.replaced ? CarriedStub() + kArchive : "an older program") << c.answer;
    // Neither answer leaves a further file behind.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"ARC.EXE", "ARC.MKZ"}));
  }
  // The question names the output with its directory.
  TempDir dir;
  // The archive is named with a backslash on the command line, and the question shows the path in
  // that form too.
  dir.Write("SUB/ARC.MKZ", kArchive);
  dir.Write("SUB/ARC.EXE", "old");
  EXPECT_EQ(RunMekzo(dir.path(), {"-S", "SUB\\ARC"}, WithInput("n\n")).out,
            kBanner + "Перезаписать файл SUB\\ARC.EXE ? [Y/N] \n");
}

TEST(MakeSelfExtracting, ReplacesALinkItselfNeverWhatItPointsTo) {
  TempDir dir;
  dir.Write("ARC.MKZ", kArchive);
  dir.Write("OTHER.BIN", "someone else's file");
  // The target is relative, so it is the OTHER.BIN beside the link. Writing through the link would
  // change that file.
  fs::create_symlink("OTHER.BIN", dir / "ARC.EXE");
  const RunResult r = RunMekzo(dir.path(), {"-S", "ARC"}, WithInput("y\n"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.Read("OTHER.BIN"), "someone else's file");
  // The link has given way to a regular file that holds the program.
  EXPECT_FALSE(fs::is_symlink(dir / "ARC.EXE"));
  EXPECT_EQ(dir.Read("ARC.EXE"), CarriedStub() + kArchive);
}

// Status 6 means that the archive was not found, 7 that the output cannot be made. Wherever a
// question could come up the input says "y", so a refusal cannot be mistaken for a declined
// question.
TEST(MakeSelfExtracting, Refusals) {
  {  // An archive named .EXE would be the output itself.
    TempDir dir;
    dir.Write("arc.exe", CarriedStub() + kArchive);
    const RunResult r = RunMekzo(dir.path(), {"-S", "arc.exe"}, WithInput("y\n"));
    // The message gives the name in capitals although the file is arc.exe.
    EXPECT_EQ(r.out, kBanner + "Архив уже называется ARC.EXE: префикс распаковки не записан!\n");
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(dir.Read("arc.exe"), CarriedStub() + kArchive);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"arc.exe"});
  }
  {  // No archive: error 6, and nothing is left behind.
    TempDir dir;
    const RunResult r = RunMekzo(dir.path(), {"-S", "NONE"}, WithInput(""));
    EXPECT_EQ(r.out, kBanner + "Не могу найти архив NONE.MKZ!\n");
    EXPECT_EQ(r.status, 6);
    EXPECT_TRUE(dir.Names().empty());
  }
  {  // Nor when an older output exists: nothing is asked, and it stays as it was.
    TempDir dir;
    dir.Write("NONE.EXE", "old");
    const RunResult r = RunMekzo(dir.path(), {"-S", "NONE"}, WithInput("y\n"));
    EXPECT_EQ(r.out, kBanner + "Не могу найти архив NONE.MKZ!\n");
    EXPECT_EQ(r.status, 6);
    EXPECT_EQ(dir.Read("NONE.EXE"), "old");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"NONE.EXE"});
  }
  {  // A directory in the way is refused without the question, and stays as it was.
    TempDir dir;
    dir.Write("ARC.MKZ", kArchive);
    // Writing a file below it makes ARC.EXE a directory, and one that is not empty.
    dir.Write("ARC.EXE/KEEP.TXT", "kept");
    const RunResult r = RunMekzo(dir.path(), {"-S", "ARC"}, WithInput("y\n"));
    EXPECT_EQ(r.out, kBanner + "Не могу записать на диск!\n");
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(dir.Read("ARC.EXE/KEEP.TXT"), "kept");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"ARC.EXE", "ARC.MKZ"}));
  }
  {  // A read-only output cannot be replaced: error 7, untouched.
    TempDir dir;
    dir.Write("ARC.MKZ", kArchive);
    dir.Write("ARC.EXE", "old");
    // POSIX lets a rename replace a file whatever its own mode, as long as the directory is
    // writable. Here the missing write permission is expected to protect the old output all the
    // same.
    fs::permissions(dir / "ARC.EXE", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const RunResult r = RunMekzo(dir.path(), {"-S", "ARC"}, WithInput("y\n"));
    // The expected text holds no question: this refusal, too, comes before asking.
    EXPECT_EQ(r.out, kBanner + "Не могу записать на диск!\n");
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(dir.Read("ARC.EXE"), "old");
  }
}

// With .EXE spelled out, listing, extracting and deleting must find the records behind the stub.
TEST(MakeSelfExtracting, TheArchiverReadsTheMadeProgramAsAnArchive) {
  TempDir dir;
  dir.Write("ARC.MKZ", kArchive);
  ASSERT_EQ(RunMekzo(dir.path(), {"-S", "ARC"}, WithInput("")).status, 0);
  const RunResult listed = RunMekzo(dir.path(), {"-V", "ARC.EXE"}, WithInput(""));
  EXPECT_EQ(listed.status, 0);
  // Only the presence of the names is checked, not the layout of the listing.
  EXPECT_NE(listed.out.find("A.TXT"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("Z.BIN"), std::string::npos) << listed.out;
  const RunResult extracted = RunMekzo(dir.path(), {"-E", "ARC.EXE"}, WithInput(""));
  EXPECT_EQ(extracted.status, 0) << extracted.out;
  EXPECT_EQ(dir.Read("A.TXT"), "alpha\r\n");
  EXPECT_EQ(dir.Read("Z.BIN"), std::string("\0\1\2\3", 4));
  // Deleting keeps the stub in front.
  const RunResult deleted = RunMekzo(dir.path(), {"-D", "ARC.EXE", "A.TXT"}, WithInput(""));
  EXPECT_EQ(deleted.status, 0) << deleted.out;
  const std::string exe = dir.Read("ARC.EXE");
  EXPECT_EQ(exe.substr(0, kStub), CarriedStub());
  // The remaining records are expected byte for byte as they were, with just the first one cut
  // out.
  EXPECT_EQ(exe.substr(kStub), kArchive.substr(kFirst.size()));
}

TEST(MakeSelfExtracting, AnArchiveMadeUpdatedAndTurnedIntoAProgramUnpacksInDos) {
  if (!test::HaveDosBox()) GTEST_SKIP() << "dosbox is not installed";
  // The whole road: the archiver packs a tree, S makes the program, the archiver adds to
  // the program, and DOS unpacks it.
  TempDir dir;
  std::string text;
  // Makes 95,690 bytes, more than a 16-bit count can hold, in lines that repeat every 97.
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i % 97) + " of a text that repeats\r\n";
  dir.Write("SRC/A.TXT", "alpha\r\n");
  dir.Write("SRC/DOC/LONG.TXT", text);
  dir.Write("SRC/DOC/DEEP/Z.BIN", std::string("\0\1\2\3", 4));
  // The archiver runs inside SRC, so the stored names start at A.TXT and DOC, and the archive
  // itself lies outside the tree being packed.
  ASSERT_EQ(RunMekzo(dir / "SRC", {"-A", "-R", "../ARC", "*.*"}, WithInput("")).status, 0);
  ASSERT_EQ(RunMekzo(dir.path(), {"-S", "ARC"}, WithInput("")).status, 0);
  dir.Write("SRC/NEW.TXT", "added to the program\r\n");
  const RunResult added = RunMekzo(dir / "SRC", {"-A", "../ARC.EXE", "NEW.TXT"}, WithInput(""));
  ASSERT_EQ(added.status, 0) << added.out;
  const std::string exe = dir.Read("ARC.EXE");
  ASSERT_EQ(exe.substr(0, kStub), CarriedStub());  // updating keeps the stub in front
  // The bound is 1850 + 47,845 = 49,695 bytes, which the text stored unpacked would exceed by far.
  EXPECT_LT(exe.size(), kStub + text.size() / 2);  // the long text is packed

  std::vector<test::DosCase> cases(1);
  cases[0].program.assign(exe.begin(), exe.end());
  // The run wipes its root, so it gets a subdirectory of its own and the files above it survive.
  test::RunInDosBox(cases, dir / "DOS");
  EXPECT_EQ(cases[0].status, 0);
  // The first 26 characters are the 18 of the banner, its CR LF and the 6 of "A.TXT ".
  EXPECT_EQ(cases[0].output.substr(0, 26), "MkSFX (small) v1.1\r\nA.TXT ");
  // A file inside directories is shown with its whole path. Its 4 bytes go out as one block, hence
  // the single dot.
  EXPECT_NE(cases[0].output.find("DOC\\DEEP\\Z.BIN .\r\n"), std::string::npos) << cases[0].output;
  EXPECT_EQ(cases[0].output.find(".EXE"), std::string::npos);
  EXPECT_EQ(cases[0].output.find("Плохой"), std::string::npos);
  // Turns the bytes into a string for comparing. A file that was not unpacked reads as empty and
  // so fails against the expected text.
  auto read = [](const fs::path& p) {
    const test::Bytes b = test::ReadHostFile(p);
    return std::string(b.begin(), b.end());
  };
  EXPECT_EQ(read(cases[0].dir / "A.TXT"), "alpha\r\n");
  EXPECT_EQ(read(cases[0].dir / "DOC" / "LONG.TXT"), text);
  EXPECT_EQ(read(cases[0].dir / "DOC" / "DEEP" / "Z.BIN"), std::string("\0\1\2\3", 4));
  EXPECT_EQ(read(cases[0].dir / "NEW.TXT"), "added to the program\r\n");
  // One stamp for each of the four files; the directories DOC and DEEP add none.
  EXPECT_EQ(cases[0].stamps.size(), 4u);
}

}  // namespace
}  // namespace mekzo::test
