// Operations that rewrite an archive: they never lose a file, a source or another run's work.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "add_cli_support.h"
#include "archive/program.h"
#include "base/fatal.h"
#include "cli_runner.h"
#include "driver/command_line.h"
#include "driver/dispatch.h"
#include "format/checksum.h"
#include "record_bytes.h"
#include "generators.h"

namespace mekzo::test {
namespace {

namespace fs = std::filesystem;
using test::Layout;


// Runs the program in this process, so that a test can act at one moment of the run.
int RunInProcess(Program& program, const std::vector<std::string>& args) {
  try {
    ParseCommandLine(args, program.command_line);
    Dispatch(program);
  } catch (const ProgramExit& exit) {
    return exit.status;
  }
  return program.files_failed != 0 ? 11 : 0;
}

TEST(Move, DeletesOnlySourcesThatAreStillWhatWasPacked) {
  // Between packing and deleting: a line appended, the file put back with other bytes of
  // the same size, the file replaced by another (a new inode); one source left alone.
  struct Change {
    const char* name;
    void (*act)(const fs::path&);
  };
  const Change changes[] = {
      {"APPEND.TXT", [](const fs::path& p) { std::ofstream(p, std::ios::app) << "one more line\n"; }},
      {"REWRITE.TXT",
       [](const fs::path& p) {
         std::fstream(p, std::ios::in | std::ios::out | std::ios::binary) << "X";
       }},
      {"REPLACE.TXT",
       [](const fs::path& p) {
         const fs::path other = p.parent_path() / "other";
         std::ofstream(other) << "original";
         fs::rename(other, p);
       }},
  };
  TempDir dir;
  for (const Change& c : changes) dir.Write(fs::path(c.name).string(), "original");
  dir.Write("KEPT.TXT", "original");
  Program program;
  program.before_deleting_sources = [&] {
    for (const Change& c : changes) c.act(dir / c.name);
  };
  const std::string base = dir.path().string() + "/";
  EXPECT_EQ(RunInProcess(program, {"-M", base + "ARC", base + "*.TXT"}), 11);
  EXPECT_EQ(Layout(dir.Read("ARC.MKZ")), "APPEND.TXT KEPT.TXT REPLACE.TXT REWRITE.TXT");
  EXPECT_FALSE(fs::exists(dir / "KEPT.TXT"));
  for (const Change& c : changes) EXPECT_TRUE(fs::exists(dir / c.name)) << c.name;
  EXPECT_EQ(dir.Read("APPEND.TXT"), "original" "one more line\n");
}

TEST(Writers, AnArchiveIsCheckedWholeBeforeItIsRewritten) {
  // The damage lies outside the directory the operation works in.
  TempDir dir;
  const std::string bad = DirRecordBytes("SUB") + StoredFile("A.TXT", "a") + DirEndBytes() + "ZMkX" +
                          std::string(40, '\0');
  dir.Write("ARC.MKZ", bad);
  dir.Write("b.txt", "b");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-A", "ARC*SUB", "B.TXT"}, std::vector<std::string>{"-D", "ARC*SUB", "A.TXT"},
        std::vector<std::string>{"-E", "ARC*SUB", "nothing.txt"}, std::vector<std::string>{"ARC*SUB"}}) {
    const RunResult r = RunMekzo(dir.path(), args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_NE(r.out.find("Плохой архив!\n"), std::string::npos) << r.out;
    EXPECT_EQ(dir.Read("ARC.MKZ"), bad);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"ARC.MKZ", "b.txt"}));
  }
}

TEST(Writers, AnArchiveReachedThroughALinkIsUpdatedBehindIt) {
  TempDir dir;
  fs::create_directory(dir / "store");
  dir.Write("a.txt", "a");
  dir.Write("b.txt", "b");
  ASSERT_EQ(RunMekzo(dir.path(), {"-A", "store/REAL.MKZ", "A.TXT"}).status, 0);
  fs::create_symlink("store/REAL.MKZ", dir / "link.mkz");
  fs::permissions(dir / "store/REAL.MKZ", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  EXPECT_EQ(RunMekzo(dir.path(), {"-A", "LINK", "B.TXT"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir / "link.mkz"));
  EXPECT_EQ(Layout(dir.Read("store/REAL.MKZ")), "A.TXT B.TXT");
  EXPECT_EQ(fs::status(dir / "store/REAL.MKZ").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  EXPECT_EQ(RunMekzo(dir.path(), {"-D", "LINK", "A.TXT"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir / "link.mkz"));
  EXPECT_EQ(Layout(dir.Read("store/REAL.MKZ")), "B.TXT");
  // No temporary archive is left on either side of the link.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.txt", "b.txt", "link.mkz", "store"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "store"), fs::directory_iterator()), 1);
}

TEST(Writers, TwoWritersAtOnceLoseNothing) {
  // Each run packs a file large enough that the runs overlap. Either both files end in
  // the archive, or the run that did not get in says so.
  TempDir dir;
  dir.Write("one.bin", test::Noise(1 << 20, 1));
  dir.Write("two.bin", test::Noise(1 << 20, 2));
  for (int trial = 0; trial < 3; ++trial) {
    fs::remove(dir / "ARC.MKZ");
    ASSERT_EQ(RunMekzo(dir.path(), {"-A", "ARC", "ONE.BIN"}).status, 0);
    const std::string command = "cd '" + dir.path().string() + "' && { '" MEKZO_BINARY "' -a arc two.bin >/dev/null & '" +
                                MEKZO_BINARY + "' -a arc one.bin >/dev/null; s1=$?; wait $!; s2=$?; echo $s1 $s2 > status; }";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string statuses = dir.Read("status");
    const std::string layout = Layout(dir.Read("ARC.MKZ"));
    if (statuses == "0 0\n") {
      EXPECT_EQ(layout, "ONE.BIN TWO.BIN") << trial;
    } else {
      EXPECT_EQ(statuses, "0 7\n") << trial;
      EXPECT_EQ(layout, "ONE.BIN") << trial;
    }
    fs::remove(dir / "status");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"ARC.MKZ", "one.bin", "two.bin"})) << trial;
  }
}

TEST(ArchiveDirectories, DeepPathsAreNeitherCutNorRefused) {
  // Twenty nested directories, D1 to D20: the path is over a hundred characters.
  std::string archive;
  std::string path;
  for (int i = 1; i <= 20; ++i) {
    archive += DirRecordBytes("DIR" + std::to_string(i));
    path += "DIR" + std::to_string(i) + "\\";
  }
  archive += StoredFile("DEEP.TXT", "deep");
  for (int i = 0; i < 20; ++i) archive += DirEndBytes();
  ASSERT_GT(path.size(), 100u);
  TempDir dir;
  dir.Write("ARC.MKZ", archive);
  const RunResult list = RunMekzo(dir.path(), {"ARC*" + path});
  EXPECT_EQ(list.status, 0) << list.out;
  EXPECT_NE(list.out.find("DEEP.TXT|"), std::string::npos) << list.out;
  const RunResult missing = RunMekzo(dir.path(), {"ARC*" + path + "NOPE"});
  EXPECT_EQ(missing.status, 9);
  EXPECT_EQ(missing.out, kBanner + "В архиве нет директория " + path + "NOPE\\\n");
}

TEST(Extract, ExtractionWithTheDeleteLetterStillExtractsTheTree) {
  // -e wins over -d, and the catalogue is the one extraction needs: the tree is made.
  // Records with their checksums: a file that fails its check is not extracted whole.
  TempDir dir;
  dir.Write("ARC.MKZ", CheckedFile("SAME.TXT", "top") + DirRecordBytes("SUB") + CheckedFile("SAME.TXT", "inner") +
                           DirEndBytes());
  fs::create_directory(dir / "out");
  const RunResult r = RunMekzo(dir.path(), {"-E", "-D", "-R", "ARC", "out/"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.Read("out/SAME.TXT"), "top");
  EXPECT_EQ(dir.Read("out/SUB/SAME.TXT"), "inner");
}

}  // namespace
}  // namespace mekzo::test
