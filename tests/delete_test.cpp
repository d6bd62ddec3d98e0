// D: the new archive is the old one without the selected files, put in its place atomically.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "record_bytes.h"

namespace mekzo::test {
namespace {

const std::string kA = StoredFile("A.TXT", "aaaa");
const std::string kB = StoredFile("B.C", "bb");
const std::string kDoc = DirRecordBytes("DOC");
const std::string kDocB = StoredFile("B.TXT", "b");
const std::string kSrc = DirRecordBytes("SRC");
const std::string kSrcA = StoredFile("A.TXT", "inner");
const std::string kEnd = DirEndBytes();
const std::string kZ = StoredFile("Z.TXT", "zz");

// A.TXT  B.C  DOC{ B.TXT  SRC{ A.TXT } }  Z.TXT
const std::string kTree = kA + kB + kDoc + kDocB + kSrc + kSrcA + kEnd + kEnd + kZ;

std::string Removed(const std::vector<std::string>& names, const std::string& archive = "ARC.MKZ") {
  std::string out = kBanner + "Удаление файлов из архива " + archive + "\n";
  for (const std::string& name : names) out += "  " + name + "\n";
  return out;
}

TEST(Delete, WhatIsRemovedAndWhatStays) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> listed;
    std::string left;
  } cases[] = {
      // Without R files inside subdirectories stay, even when they match.
      {{"-D", "ARC", "A.TXT"}, {"A.TXT"}, kB + kDoc + kDocB + kSrc + kSrcA + kEnd + kEnd + kZ},
      {{"-d", "arc", "*.txt"}, {"A.TXT", "Z.TXT"}, kB + kDoc + kDocB + kSrc + kSrcA + kEnd + kEnd},
      // In archive order, at every depth; directories are never removed, not even emptied ones.
      {{"-D", "-R", "ARC", "*.TXT"}, {"A.TXT", "B.TXT", "A.TXT", "Z.TXT"}, kB + kDoc + kSrc + kEnd + kEnd},
      {{"-R", "-D", "ARC", "Z*.*", "*.C"}, {"B.C", "Z.TXT"}, kA + kDoc + kDocB + kSrc + kSrcA + kEnd + kEnd},
      // Only inside the archive directory; files of the same name elsewhere stay.
      {{"-D", "-R", "ARC*DOC", "A.TXT"}, {"A.TXT"}, kA + kB + kDoc + kDocB + kSrc + kEnd + kEnd + kZ},
      {{"-D", "ARC*DOC\\SRC\\", "*.*"}, {"A.TXT"}, kA + kB + kDoc + kDocB + kSrc + kEnd + kEnd + kZ},
      {{"-D", "-R", "ARC"}, {"A.TXT", "B.C", "B.TXT", "A.TXT", "Z.TXT"}, kDoc + kSrc + kEnd + kEnd},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("ARC.MKZ", kTree);
    const RunResult r = RunMekzo(dir.path(), c.args);
    EXPECT_EQ(r.out, Removed(c.listed)) << c.args.back();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.Read("ARC.MKZ"), c.left) << c.args.back();
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"ARC.MKZ"});  // no temporary file left
  }
}

TEST(Delete, AFileArgumentWithADirectoryIsRefused) {
  // `doc/b.txt` would delete the top level's B.TXT, a file the user did not name.
  for (const char* argument : {"DOC\\B.TXT", "doc/b.txt", "DOC/", "/tmp/*.*"}) {
    TempDir dir;
    dir.Write("ARC.MKZ", kTree);
    const RunResult r = RunMekzo(dir.path(), {"-D", "-R", "ARC", argument});
    EXPECT_EQ(r.out, kBanner + "Не могу обработать много директорий!\n") << argument;
    EXPECT_EQ(r.status, 4) << argument;
    EXPECT_EQ(dir.Read("ARC.MKZ"), kTree) << argument;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"ARC.MKZ"});
  }
  // The archive directory is named with the archive.
  TempDir dir;
  dir.Write("ARC.MKZ", kTree);
  const RunResult r = RunMekzo(dir.path(), {"-D", "ARC*DOC", "b.txt"});
  EXPECT_EQ(r.out, Removed({"B.TXT"}));
  EXPECT_EQ(dir.Read("ARC.MKZ"), kA + kB + kDoc + kSrc + kSrcA + kEnd + kEnd + kZ);
}

TEST(Delete, TheOnlyFileLeavesAnEmptyArchive) {
  TempDir dir;
  dir.Write("ARC.MKZ", StoredFile("ONLY", "x"));
  EXPECT_EQ(RunMekzo(dir.path(), {"-D", "ARC", "ONLY"}).out, Removed({"ONLY"}));
  EXPECT_EQ(dir.Read("ARC.MKZ"), "");
}

TEST(Delete, SelfExtractingArchiveKeepsItsStub) {
  TempDir dir;
  const std::string stub = "MZ" + std::string(1848, '\x90');
  dir.Write("ARC.EXE", stub + kTree);
  const RunResult r = RunMekzo(dir.path(), {"-D", "arc.exe", "B.C"});
  EXPECT_EQ(r.out, Removed({"B.C"}, "ARC.EXE"));
  EXPECT_EQ(dir.Read("ARC.EXE"), stub + kA + kDoc + kDocB + kSrc + kSrcA + kEnd + kEnd + kZ);
}

TEST(Delete, ReplacesTheArchiveAtomicallyAndKeepsItsPermissions) {
  TempDir dir;
  dir.Write("ARC.MKZ", kTree);
  std::filesystem::permissions(dir / "ARC.MKZ", std::filesystem::perms(0640));
  // A second name of the old file: the old archive is replaced, never rewritten in place.
  std::filesystem::create_hard_link(dir / "ARC.MKZ", dir / "OLD.LNK");
  EXPECT_EQ(RunMekzo(dir.path(), {"-D", "ARC", "Z.TXT"}).status, 0);
  EXPECT_EQ(dir.Read("OLD.LNK"), kTree);
  EXPECT_EQ(dir.Read("ARC.MKZ"), kA + kB + kDoc + kDocB + kSrc + kSrcA + kEnd + kEnd);
  struct stat st {};
  ASSERT_EQ(stat((dir / "ARC.MKZ").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(Delete, ReadOnlyArchiveIsLeftAsItWas) {
  TempDir dir;
  dir.Write("ARC.MKZ", kTree);
  std::filesystem::permissions(dir / "ARC.MKZ", std::filesystem::perms(0444));
  const RunResult r = RunMekzo(dir.path(), {"-D", "ARC", "A.TXT"});
  EXPECT_EQ(r.out, Removed({"A.TXT"}) + "Файл R/O - ARC.MKZ!\n");
  EXPECT_EQ(r.status, 8);
  EXPECT_EQ(dir.Read("ARC.MKZ"), kTree);
  // The new archive that could not replace it is not left behind.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"ARC.MKZ"});
}

TEST(Delete, NothingMatchingWritesNothing) {
  TempDir dir;
  dir.Write("ARC.MKZ", kTree);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-D", "ARC", "*.DOC"},
                                               std::vector<std::string>{"-D", "ARC", "DOC"},
                                               std::vector<std::string>{"-D", "ARC*DOC", "Z.TXT"}}) {
    const RunResult r = RunMekzo(dir.path(), args);
    EXPECT_EQ(r.out, kBanner + "Нет файлов!\n");
    EXPECT_EQ(r.status, 5);
  }
  EXPECT_EQ(dir.Read("ARC.MKZ"), kTree);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"ARC.MKZ"});
}

}  // namespace
}  // namespace mekzo::test
