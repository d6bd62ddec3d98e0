#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "add_cli_support.h"
#include "base/cp866.h"

namespace mekzo {
namespace {

namespace fs = std::filesystem;
using test::Layout;
using test::Records;

constexpr std::int64_t kOld = 1600000000;  // even seconds: they survive the DOS stamp
constexpr std::int64_t kNew = 1600000600;

std::string Utf8(const std::string& cp866) { return Cp866ToUtf8(cp866); }

class AddTest : public test::TempTree {
 protected:
  std::string Archive(const std::string& name = "ARC.MKZ") const { return Read(name); }

  // The archive's layout with every file's size: "A.TXT:3 DOC/ X.TXT:4 -".
  std::string Sized(const std::string& name = "ARC.MKZ", std::size_t start = 0) const {
    std::string text;
    for (const test::Record& r : Records(Archive(name), start)) {
      if (!text.empty()) text += ' ';
      if (r.kind == 'F') text += r.name + ":" + std::to_string(r.initial_size);
      if (r.kind == 'D') text += r.name + "/";
      if (r.kind == 'd') text += "-";
    }
    return text;
  }

  // Nothing but the named entries is left in the test's directory: no temporary archive.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(AddTest, CreatesThenUpdatesWithTheStartLines) {
  Write("a.txt", "alpha");
  Write("b.txt", "beta");
  test::CliRun run = Mekzo({"-a", "arc", "a.txt"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "Создаю архив ARC.MKZ\n");
  EXPECT_NE(run.out.find("\nA.TXT "), std::string::npos) << run.out;
  EXPECT_EQ(Sized(), "A.TXT:5");

  run = Mekzo({"-A", "ARC.MKZ", "B.TXT"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "Обновляю архив ARC.MKZ\n");
  EXPECT_EQ(Sized(), "A.TXT:5 B.TXT:4");
  EXPECT_EQ(Names(), (std::vector<std::string>{"ARC.MKZ", "a.txt", "b.txt"}));
}

// The archive holds A.TXT, B.TXT and DOC\X.TXT of three bytes each, all old. On the
// disk A.TXT and X.TXT have changed to four bytes without a later time, B.TXT has
// changed and is later, and C.TXT and NEW\Y.TXT are not in the archive.
class LettersTest : public AddTest {
 protected:
  void SetUp() override {
    AddTest::SetUp();
    Write("a.txt", "aaa", kOld);
    Write("b.txt", "bbb", kOld);
    Write("doc/x.txt", "xxx", kOld);
    ASSERT_EQ(Mekzo({"-A", "-R", "ARC"}).status, 0);
    ASSERT_EQ(Sized(), "A.TXT:3 B.TXT:3 DOC/ X.TXT:3 -");
    Write("a.txt", "aaaa", kOld);
    Write("b.txt", "bbbb", kNew);
    Write("doc/x.txt", "xxxx", kOld);
    Write("c.txt", "cc", kOld);
    Write("new/y.txt", "y", kOld);
  }
};

TEST_F(LettersTest, WhatTheLettersDo) {
  struct Case {
    std::vector<std::string> options;
    const char* layout;
  } cases[] = {
      {{"-A"}, "A.TXT:4 B.TXT:4 C.TXT:2 DOC/ X.TXT:4 - NEW/ Y.TXT:1 -"},
      {{"-U"}, "A.TXT:3 B.TXT:4 C.TXT:2 DOC/ X.TXT:3 - NEW/ Y.TXT:1 -"},
      {{"-F"}, "A.TXT:4 B.TXT:4 DOC/ X.TXT:4 -"},
      {{"-F", "-U"}, "A.TXT:3 B.TXT:4 DOC/ X.TXT:3 -"},
  };
  const std::string original = Archive();
  for (const Case& c : cases) {
    test::WriteBytes(At("ARC.MKZ"), original);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-R", "ARC"});
    const test::CliRun run = Mekzo(args);
    EXPECT_EQ(run.status, 0) << c.options[0] << run.all;
    EXPECT_EQ(Sized(), c.layout) << c.options[0];
    EXPECT_TRUE(fs::exists(At("c.txt")));  // only M deletes
  }
}

TEST_F(LettersTest, MovePacksLikeAddThenDeletesWhatWasPacked) {
  const test::CliRun run = Mekzo({"-M", "-R", "ARC"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(Sized(), "A.TXT:4 B.TXT:4 C.TXT:2 DOC/ X.TXT:4 - NEW/ Y.TXT:1 -");
  for (const char* gone : {"a.txt", "b.txt", "c.txt", "doc/x.txt", "new/y.txt"}) {
    EXPECT_FALSE(fs::exists(At(gone))) << gone;
  }
  // Directories are never removed; the archive itself was never a source.
  EXPECT_TRUE(fs::is_directory(At("doc")));
  EXPECT_TRUE(fs::is_directory(At("new")));
  EXPECT_EQ(run.out.find(Utf8(Cp866("Не могу удалить"))), std::string::npos) << run.out;
}

TEST_F(LettersTest, MoveWithUpdateDeletesOnlyThePackedFiles) {
  const test::CliRun run = Mekzo({"-M", "-U", "-R", "ARC"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(Sized(), "A.TXT:3 B.TXT:4 C.TXT:2 DOC/ X.TXT:3 - NEW/ Y.TXT:1 -");
  EXPECT_TRUE(fs::exists(At("a.txt")));
  EXPECT_TRUE(fs::exists(At("doc/x.txt")));
  EXPECT_FALSE(fs::exists(At("b.txt")));
  EXPECT_FALSE(fs::exists(At("c.txt")));
}

TEST_F(LettersTest, UnchangedAndOnlyNewLeaveTheArchiveByteForByte) {
  Write("a.txt", "aaa", kOld);
  Write("b.txt", "bbb", kOld);
  Write("doc/x.txt", "xxx", kOld);
  const std::string original = Archive();
  // F writes no new directory, so NEW and its file leave no trace.
  test::CliRun run = Mekzo({"-F", "-R", "ARC", "C.TXT", "Y.TXT"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(Archive(), original);
  EXPECT_EQ(run.out, "Обновляю архив ARC.MKZ\n");
  // U would add NEW as a directory (R enters every one): take it away first.
  fs::remove_all(At("new"));
  run = Mekzo({"-U", "-R", "ARC", "A.TXT", "B.TXT", "X.TXT"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(Archive(), original);
  EXPECT_EQ(run.out, "Обновляю архив ARC.MKZ\n");
}

TEST_F(AddTest, FreshenWithoutAnArchiveIsError6) {
  Write("a.txt", "a");
  const test::CliRun run = Mekzo({"-F", "ARC"});
  EXPECT_EQ(run.status, 6);
  EXPECT_EQ(run.out, "Не могу найти архив ARC.MKZ!\n");
  EXPECT_FALSE(fs::exists(At("ARC.MKZ")));
  EXPECT_EQ(Names(), std::vector<std::string>{"a.txt"});
}

TEST_F(AddTest, NoFilesIsError5AndNothingIsWritten) {
  Write("a.txt", "a");
  const test::CliRun run = Mekzo({"-A", "ARC", "*.C"});
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.out, "Нет файлов!\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"a.txt"});
}

TEST_F(AddTest, AddingTwiceKeepsEachFileOnceTheSecondRunsCopy) {
  Write("a.txt", "first");
  Write("b.txt", "b");
  ASSERT_EQ(Mekzo({"-A", "ARC"}).status, 0);
  Write("a.txt", "second copy");
  ASSERT_EQ(Mekzo({"-A", "ARC"}).status, 0);
  EXPECT_EQ(Sized(), "A.TXT:11 B.TXT:1");
}

TEST_F(AddTest, AFileMatchedByTwoMasksIsPackedOnce) {
  Write("main.c", "m");
  Write("util.c", "u");
  const test::CliRun run = Mekzo({"-A", "ARC", "*.C", "M*.C", "MAIN.C"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(Sized(), "MAIN.C:1 UTIL.C:1");
}

TEST_F(AddTest, EmptySubdirectoryGivesADirectoryRecordAndItsEnd) {
  Write("a.txt", "a");
  fs::create_directories(At("empty"));
  fs::create_directories(At("sub/inner"));
  EXPECT_EQ(Mekzo({"-A", "-R", "ARC"}).status, 0);
  EXPECT_EQ(Layout(Archive()), "A.TXT EMPTY/ - SUB/ INNER/ - -");
  // Without R subdirectories are not looked at.
  EXPECT_EQ(Mekzo({"-A", "ARC2", "*.TXT"}).status, 0);
  EXPECT_EQ(Layout(Archive("ARC2.MKZ")), "A.TXT");
}

TEST_F(AddTest, FilesComeFromTheDirectoryOfTheFileArguments) {
  Write("src/one.c", "1");
  Write("src/lib/two.c", "2");
  Write("three.c", "3");
  const test::CliRun run = Mekzo({"-A", "-R", "ARC", "src/*.c"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(Layout(Archive()), "LIB/ TWO.C - ONE.C");
  EXPECT_NE(run.out.find("\nSRC\\LIB\\TWO.C "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nSRC\\ONE.C "), std::string::npos) << run.out;
}

TEST_F(AddTest, IntoAnArchiveSubdirectoryEverythingOutsideStaysAsItWas) {
  Write("a.txt", "a");
  Write("doc/b.txt", "b");
  Write("z.txt", "z");
  ASSERT_EQ(Mekzo({"-A", "-R", "ARC"}).status, 0);
  const std::string before = Archive();
  const std::vector<test::Record> old = Records(before);
  ASSERT_EQ(Layout(before), "A.TXT DOC/ B.TXT - Z.TXT");
  fs::remove_all(At("doc"));
  fs::remove(At("a.txt"));
  fs::remove(At("z.txt"));
  Write("c.txt", "cc");
  Write("a.txt", "new a");

  test::CliRun run = Mekzo({"-A", "ARC*DOC", "C.TXT", "A.TXT"});
  EXPECT_EQ(run.status, 0) << run.all;
  const std::string after = Archive();
  EXPECT_EQ(Sized(), "A.TXT:1 DOC/ A.TXT:5 B.TXT:1 C.TXT:2 - Z.TXT:1");
  // Up to DOC's contents, and from DOC's end on, the bytes are the old ones.
  const std::size_t inside = static_cast<std::size_t>(old[2].offset);
  const std::size_t tail = before.size() - static_cast<std::size_t>(old[3].offset);
  EXPECT_EQ(after.substr(0, inside), before.substr(0, inside));
  EXPECT_EQ(after.substr(after.size() - tail), before.substr(before.size() - tail));

  // A directory the archive does not have: error 9 on the start line, nothing changed.
  run = Mekzo({"-A", "ARC*NOPE\\", "C.TXT"});
  EXPECT_EQ(run.status, 9);
  EXPECT_EQ(run.out, "ОбновляВ архиве нет директория NOPE\\\n");
  EXPECT_EQ(Archive(), after);
}

TEST_F(AddTest, ANewArchiveTakesEverythingAtItsTopLevel) {
  Write("a.txt", "a");
  const test::CliRun run = Mekzo({"-A", "ARC*DOC", "A.TXT"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(Layout(Archive()), "A.TXT");
}

TEST_F(AddTest, ASelfExtractingArchiveKeepsItsStub) {
  Write("a.txt", "a");
  ASSERT_EQ(Mekzo({"-A", "ARC"}).status, 0);
  std::string stub(1850, '\0');
  for (std::size_t i = 0; i < stub.size(); ++i) stub[i] = static_cast<char>(i * 7 + 1);
  stub[0] = 'M';
  stub[1] = 'Z';
  test::WriteBytes(At("arc.exe"), stub + Archive());
  Write("b.txt", "bb");
  const test::CliRun run = Mekzo({"-A", "ARC.EXE", "B.TXT"});
  EXPECT_EQ(run.status, 0) << run.all;
  const std::string exe = Archive("arc.exe");
  EXPECT_EQ(exe.substr(0, 1850), stub);
  EXPECT_EQ(Layout(exe, 1850), "A.TXT B.TXT");
}

TEST_F(AddTest, ANewArchiveNamedExeIsRefused) {
  // It would have no stub in front, and an .EXE archive is read from behind one.
  Write("a.txt", "a");
  const test::CliRun run = Mekzo({"-A", "NEW.EXE", "A.TXT"});
  EXPECT_EQ(run.status, 6);
  EXPECT_EQ(run.out, "Не могу найти архив NEW.EXE!\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"a.txt"});
}

TEST_F(AddTest, MoveWithAReadOnlySource) {
  Write("a.txt", "a");
  Write("b.txt", "b");
  Write("c.txt", "c");
  fs::permissions(At("b.txt"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const test::CliRun run = Mekzo({"-M", "ARC", "*.TXT"});
  // Packed but not deleted: some files failed, the others were done.
  EXPECT_EQ(run.status, 11) << run.all;
  EXPECT_EQ(Layout(Archive()), "A.TXT B.TXT C.TXT");
  EXPECT_NE(run.out.find("Не могу удалить B.TXT\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Не могу удалить A.TXT"), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(At("a.txt")));
  EXPECT_TRUE(fs::exists(At("b.txt")));
  EXPECT_FALSE(fs::exists(At("c.txt")));
}

TEST_F(AddTest, MovingEverythingTwiceKeepsTheArchive) {
  // The default mask takes every file, and the archive lies among them.
  Write("a.txt", "a");
  ASSERT_EQ(Mekzo({"-M", "ARC"}).status, 0);
  Write("b.txt", "b");
  const test::CliRun run = Mekzo({"-M", "ARC"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(Layout(Archive()), "A.TXT B.TXT");
  EXPECT_EQ(Names(), std::vector<std::string>{"ARC.MKZ"});
}

TEST_F(AddTest, LongHostNamesGetAliasesAndTheShellsExpansionSelectsThem) {
  Write("My Long Report.txt", "report");
  Write("notes.text", "notes");
  test::CliRun run = Mekzo({"-A", "ARC", "*.TXT"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(Layout(Archive()), "MYLO~LWT.TXT");
  fs::remove(At("ARC.MKZ"));
  run = Mekzo({"-A", "ARC", "My Long Report.txt"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(Layout(Archive()), "MYLO~LWT.TXT");
  // What a shell hands over after expanding notes.* : the long name itself.
  run = Mekzo({"-A", "ARC", "notes.text"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(Layout(Archive()), "MYLO~LWT.TXT NOTE~1EZ.TEX");
}

TEST_F(AddTest, AFailedRangeCopyLeavesTheOldArchiveIntact) {
  Write("a.txt", "a");
  ASSERT_EQ(Mekzo({"-A", "ARC"}).status, 0);
  // The last record claims more bytes than the archive has.
  std::string broken = Archive();
  broken[4] = static_cast<char>(broken[4] + 100);
  test::WriteBytes(At("ARC.MKZ"), broken);
  Write("z.txt", "z");
  const test::CliRun run = Mekzo({"-A", "ARC", "Z.TXT"});
  EXPECT_EQ(run.status, 1) << run.all;
  EXPECT_NE(run.out.find("Плохой архив!\n"), std::string::npos) << run.out;
  EXPECT_EQ(Archive(), broken);
  EXPECT_EQ(Names(), (std::vector<std::string>{"ARC.MKZ", "a.txt", "z.txt"}));
}

TEST_F(AddTest, AFullDiskLeavesTheOldArchiveIntact) {
  Write("a.txt", "a");
  ASSERT_EQ(Mekzo({"-A", "ARC"}).status, 0);
  const std::string before = Archive();
  std::string noise(100000, '\0');
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  Write("big.bin", noise);
  // Files may not grow past 8 blocks of 512 bytes: the new archive cannot be written whole.
  const test::CliRun run = Mekzo({"-M", "ARC", "BIG.BIN"}, "", "", "trap '' XFSZ; ulimit -f 8; ");
  EXPECT_NE(run.status, 0) << run.all;
  EXPECT_NE(run.out.find("Не могу записать"), std::string::npos) << run.out;
  // Standard error names the new archive's temporary file and the system's reason.
  EXPECT_TRUE(run.err.starts_with("mekzo: MK") && run.err.ends_with(": File too large\n")) << run.err;
  EXPECT_EQ(Archive(), before);
  EXPECT_TRUE(fs::exists(At("big.bin")));  // M deletes nothing that did not get in
  EXPECT_EQ(Names(), (std::vector<std::string>{"ARC.MKZ", "a.txt", "big.bin"}));
}

TEST_F(AddTest, AnArchiveThatIsThereButCannotBeReadIsNotReplaced) {
  Write("a.txt", "a");
  fs::create_directories(At("ARC.MKZ"));  // a directory cannot be opened as an archive
  const test::CliRun run = Mekzo({"-A", "ARC", "A.TXT"});
  EXPECT_EQ(run.status, 6);
  EXPECT_EQ(run.err, "mekzo: ARC.MKZ: Is a directory\n");
  EXPECT_TRUE(fs::is_directory(At("ARC.MKZ")));
}

}  // namespace
}  // namespace mekzo
