#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "add_cli_support.h"
#include "format/checksum.h"
#include "host/fault_switch.h"
#include "host/host.h"
#include "pty_runner.h"
#include "record_bytes.h"

namespace mekzo {
namespace {

namespace fs = std::filesystem;

// A stored file record with a correct checksum and a date and time.
std::string File(const std::string& name, const std::string& data) {
  test::FileRecordFields fields = test::CheckedFields(name, data);
  fields.date = test::DosDate(2020, 9, 13);
  fields.time = test::DosTime(12, 26, 40);
  return test::FileRecordBytes(fields);
}
std::string Dir(const std::string& name) { return test::DirRecordBytes(name); }
std::string End() { return test::DirEndBytes(); }

class ExtractTest : public test::TempTree {
 protected:
  // A.TXT, the directory DOC holding B.TXT and SUB\D.DAT, and C.TXT.
  void WriteSample(const std::string& name = "arc.mkz") {
    test::WriteBytes(At(name), File("A.TXT", "alpha") + Dir("DOC") + File("B.TXT", "beta") + Dir("SUB") +
                                  File("D.DAT", "delta") + End() + End() + File("C.TXT", "gamma"));
  }

  // Every file and directory below `dir`, relative, sorted; directories end with '/'.
  std::string Tree(const std::string& dir = "") const {
    std::vector<std::string> names;
    const fs::path base = dir.empty() ? root() : At(dir);
    for (const auto& e : fs::recursive_directory_iterator(base)) {
      std::string name = fs::relative(e.path(), base).string();
      if (name == "arc.mkz" || name == "ARC.MKZ") continue;
      names.push_back(name + (e.is_directory() ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : " ") + n;
    return text;
  }
};

TEST_F(ExtractTest, WithoutRecurseOnlyTheTopLevelsFiles) {
  WriteSample();
  const test::CliRun run = Mekzo({"-E", "ARC"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "Распаковываю архив ARC.MKZ\n");
  EXPECT_EQ(Tree(), "A.TXT C.TXT");
  EXPECT_EQ(Read("A.TXT"), "alpha");
  EXPECT_EQ(Read("C.TXT"), "gamma");
}

TEST_F(ExtractTest, WithRecurseTheSubdirectoriesToo) {
  WriteSample();
  const test::CliRun run = Mekzo({"-E", "-R", "ARC"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(Tree(), "A.TXT C.TXT DOC/ DOC/B.TXT DOC/SUB/ DOC/SUB/D.DAT");
  EXPECT_EQ(Read("DOC/SUB/D.DAT"), "delta");
  // The stored date and time come back.
  EXPECT_EQ(DosStampFromUnixTime(test::UnixTime(At("DOC/B.TXT"))),
            std::uint32_t{test::DosDate(2020, 9, 13)} << 16 | test::DosTime(12, 26, 40));
}

TEST_F(ExtractTest, IntoTheDirectoryOfTheFileArgumentsWithItsMasks) {
  WriteSample();
  fs::create_directories(At("out/doc"));
  Write("out/doc/mine.txt", "kept");  // a directory that exists is used as it is, by its DOS name
  const test::CliRun run = Mekzo({"-E", "-R", "ARC", "out/*.TXT"});
  EXPECT_EQ(run.status, 0) << run.all;
  // Subdirectories are made even when none of their files matches.
  EXPECT_EQ(Tree("out"), "A.TXT C.TXT doc/ doc/B.TXT doc/SUB/ doc/mine.txt");
  EXPECT_EQ(Read("out/doc/mine.txt"), "kept");
  EXPECT_NE(run.out.find("\nOUT\\DOC\\B.TXT  "), std::string::npos) << run.out;
}

TEST_F(ExtractTest, FromAnArchiveSubdirectory) {
  WriteSample();
  fs::create_directories(At("out"));
  test::CliRun run = Mekzo({"-E", "ARC*DOC", "out/"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(Tree("out"), "B.TXT");
  fs::remove_all(At("out"));
  fs::create_directories(At("out"));
  run = Mekzo({"-E", "-R", "ARC*DOC\\", "out/"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(Tree("out"), "B.TXT SUB/ SUB/D.DAT");
}

TEST_F(ExtractTest, IntoADirectoryNamedWithoutATrailingSeparator) {
  WriteSample();
  fs::create_directories(At("out"));
  test::CliRun run = Mekzo({"-E", "-R", "ARC", "out"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(Tree("out"), "A.TXT C.TXT DOC/ DOC/B.TXT DOC/SUB/ DOC/SUB/D.DAT");
  // A name that is no directory is a mask, as before.
  run = Mekzo({"-E", "ARC", "a.txt"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_TRUE(fs::exists(At("A.TXT")));
  EXPECT_FALSE(fs::exists(At("C.TXT")));
}

TEST_F(ExtractTest, MasksThatSelectNoFileAreAnError) {
  WriteSample();
  test::WriteBytes(At("empty.mkz"), File("A.TXT", "alpha") + Dir("EMPTY") + End());
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-E", "ARC", "zzz"},
                                               std::vector<std::string>{"-E", "-D", "ARC", "zzz"},
                                               std::vector<std::string>{"-E", "-R", "ARC*DOC", "*.C"}}) {
    const test::CliRun run = Mekzo(args);
    EXPECT_EQ(run.status, 5) << run.all;
    EXPECT_EQ(run.out, "Нет файлов!\n");
    EXPECT_EQ(Tree(), "empty.mkz");
  }
  // A directory that holds nothing is merely empty.
  const test::CliRun run = Mekzo({"-E", "EMPTY*EMPTY"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(run.out, "Распаковываю архив EMPTY.MKZ\n");
}

TEST_F(ExtractTest, GoesOnAfterAFailedFile) {
  test::FileRecordFields bad;
  bad.name = "BAD.TXT";
  bad.data = "xx";
  bad.method = 9;
  test::WriteBytes(At("arc.mkz"), File("A.TXT", "a") + test::FileRecordBytes(bad) + File("C.TXT", "c"));
  const test::CliRun run = Mekzo({"-E", "ARC"});
  EXPECT_EQ(run.status, 11) << run.all;  // the others were done
  EXPECT_NE(run.out.find("UnKnown packing method: may be bad archive"), std::string::npos) << run.out;
  EXPECT_EQ(Read("A.TXT"), "a");
  EXPECT_EQ(Read("C.TXT"), "c");
}

// What the spinner shows for `count` blocks after `turned` blocks of the run.
std::string Marks(unsigned turned, unsigned count) {
  std::string marks;
  for (unsigned i = turned; i < turned + count; ++i) marks += std::string(1, "o..oOO"[i % 6]) + "\b";
  return marks;
}

TEST_F(ExtractTest, AFullDiskEndsTheFileAfterTheMarksOfTheBlocksBeforeIt) {
  // Files may not grow past `limit` blocks of 512 bytes here. With 8, the first block of
  // 4096 bytes fits, the second does not, in the middle of a long file or at the end of
  // a short one: the spinner shows the one block that was written. A file of mebibytes
  // is written a mebibyte at a time: the limit falls within its second write, which
  // still writes its blocks up to there.
  const struct {
    std::size_t size;
    unsigned marks;
    unsigned limit;
  } cases[] = {{40 * 4096 + 7, 1, 8}, {5 * 4096 + 1, 1, 8}, {4096 + 1, 1, 8}, {3 * 1048576 + 5, 384, 3072}};
  for (const auto& c : cases) {
    const std::string limit = "trap '' XFSZ; ulimit -f " + std::to_string(c.limit) + "; ";
    std::string data(c.size, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
    test::WriteBytes(At("arc.mkz"), File("BIG.BIN", data) + File("C.TXT", "c"));
    fs::remove_all(At("BIG.BIN"));
    fs::remove_all(At("!!!!!!!!"));
    fs::remove_all(At("C.TXT"));
    // On a terminal, with the spinner.
    test::PtySession pty;
    ASSERT_TRUE(pty.Open());
    pty.Start(root().string(), {"-E", "ARC"}, limit);
    EXPECT_EQ(pty.Finish(), 11) << pty.shown();
    const std::string expected = "\nBIG.BIN  " + Marks(0, c.marks) + "Can not write to disk\n\nC.TXT  " +
                                 Marks(c.marks, 1) + "OK\n";
    EXPECT_NE(pty.shown().find(expected), std::string::npos) << c.size << "\n" << pty.shown();
    EXPECT_EQ(Read("C.TXT"), "c");
    EXPECT_FALSE(fs::exists(At("BIG.BIN")));

    // In a log: the same lines without the spinner, and the system's reason on standard error.
    fs::remove_all(At("!!!!!!!!"));
    fs::remove_all(At("C.TXT"));
    const test::CliRun run = Mekzo({"-E", "ARC"}, "", "", limit);
    EXPECT_EQ(run.status, 11) << run.all;
    EXPECT_EQ(run.out, "Распаковываю архив ARC.MKZ\n\nBIG.BIN  Can not write to disk\n\nC.TXT  OK\n");
    EXPECT_EQ(run.err, "mekzo: !!!!!!!!: File too large\n");
    EXPECT_EQ(Read("C.TXT"), "c");
    EXPECT_FALSE(fs::exists(At("BIG.BIN")));
    EXPECT_FALSE(fs::exists(At("!!!!!!!!")));  // the unfinished file is removed
  }
}

TEST_F(ExtractTest, DirectoryNamesThatCouldLeaveTheOutputDirectoryAreNotMade) {
  fs::create_directories(At("out"));
  test::WriteBytes(At("arc.mkz"), Dir("..") + File("EVIL.TXT", "e") + Dir("DEEP") + File("WORSE.TXT", "w") + End() +
                                     End() + Dir("A:B") + File("COLON.TXT", "c") + End() + Dir("OK") +
                                     File("GOOD.TXT", "g") + End() + File("TOP.TXT", "t"));
  const test::CliRun run = Mekzo({"-E", "-R", "ARC", "out/"});
  EXPECT_EQ(run.status, 11) << run.all;
  EXPECT_EQ(Tree(), "out/ out/OK/ out/OK/GOOD.TXT out/TOP.TXT");
  EXPECT_NE(run.out.find("EVIL.TXT  Can not create file\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("WORSE.TXT  Can not create file\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("COLON.TXT  Can not create file\n"), std::string::npos) << run.out;
}

TEST_F(ExtractTest, ALinkWhereADirectoryGoesIsNotFollowed) {
  fs::create_directories(At("out"));
  fs::create_directories(At("elsewhere"));
  fs::create_directory_symlink(At("elsewhere"), At("out/DOC"));
  test::WriteBytes(At("arc.mkz"), Dir("DOC") + File("B.TXT", "b") + End() + File("C.TXT", "c"));
  const test::CliRun run = Mekzo({"-E", "-R", "ARC", "out/"});
  EXPECT_EQ(run.status, 11) << run.all;
  EXPECT_EQ(Tree("elsewhere"), "");
  EXPECT_EQ(Read("out/C.TXT"), "c");
  EXPECT_NE(run.out.find("B.TXT  Can not create file\n"), std::string::npos) << run.out;
}

// E ends with 11 when a selected file was not extracted whole and checked, whatever the
// reason; the others are done all the same. A replacement the user declines is not a
// failure.
TEST_F(ExtractTest, TheStatusSaysWhetherEveryFileWasDone) {
  test::FileRecordFields wrong_sum;
  wrong_sum.name = "SUM.TXT";
  wrong_sum.data = "data";
  wrong_sum.checksum = 1;
  test::FileRecordFields damaged;
  damaged.name = "DAMAGED.TXT";
  damaged.data = "xx";
  damaged.method = 9;
  const struct {
    const char* what;
    std::string archive;
    const char* output;  // the file argument: where to write
    const char* answers;
    int status;
  } cases[] = {
      {"all done", File("A.TXT", "a") + File("B.TXT", "b"), "out/", "", 0},
      {"a name that cannot be a path", File("A.TXT", "a") + File("..", "b"), "out/", "", 11},
      {"a failed checksum", File("A.TXT", "a") + test::FileRecordBytes(wrong_sum), "out/", "", 11},
      {"a damaged record", test::FileRecordBytes(damaged) + File("A.TXT", "a"), "out/", "", 11},
      {"no such output directory", File("A.TXT", "a"), "missing/", "", 11},
      {"an output directory that is a file", File("A.TXT", "a"), "plain/", "", 11},
      {"a declined replacement", File("OLD.TXT", "new") + File("A.TXT", "a"), "out/", "n", 0},
      {"a read-only file in the way", File("RO.TXT", "new") + File("A.TXT", "a"), "out/", "y", 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(At("out"));
    fs::create_directories(At("out"));
    Write("out/OLD.TXT", "old");
    Write("out/RO.TXT", "old");
    fs::permissions(At("out/RO.TXT"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    Write("plain", "a file");
    test::WriteBytes(At("arc.mkz"), c.archive);
    const test::CliRun run = Mekzo({"-E", "ARC", c.output}, "", c.answers);
    EXPECT_EQ(run.status, c.status) << run.all;
    if (std::string(c.output) == "out/") {
      EXPECT_EQ(Read("out/A.TXT"), "a");  // the others were done
    }
    EXPECT_EQ(Read("out/OLD.TXT"), "old");
    EXPECT_EQ(Read("out/RO.TXT"), "old");
    EXPECT_FALSE(fs::exists(At("out/!!!!!!!!")));
  }
  // Where the output directory cannot be written (the owner's bits do not bind root).
  if (geteuid() != 0) {
    fs::remove_all(At("out"));
    fs::create_directories(At("out"));
    fs::permissions(At("out"), fs::perms::owner_read | fs::perms::owner_exec);
    test::WriteBytes(At("arc.mkz"), File("A.TXT", "a"));
    const test::CliRun run = Mekzo({"-E", "ARC", "out/"});
    EXPECT_EQ(run.status, 11) << run.all;
    EXPECT_NE(run.out.find("Can not create file"), std::string::npos) << run.out;
    fs::permissions(At("out"), fs::perms::owner_all);
  }
}

// "!!!!!!!!" is the run's own: a file of that name that was there, or a link of either
// kind, is never opened, emptied or written, and the run takes another name.
TEST_F(ExtractTest, AFileCalledLikeTheTemporaryIsLeftAlone) {
  Write("precious.txt", "precious");
  for (const char* kind : {"file", "hard link", "symbolic link"}) {
    SCOPED_TRACE(kind);
    fs::remove_all(At("out"));
    fs::create_directories(At("out"));
    const std::string kind_name = kind;
    if (kind_name == "file") Write("out/!!!!!!!!", "the user's own");
    if (kind_name == "hard link") fs::create_hard_link(At("precious.txt"), At("out/!!!!!!!!"));
    if (kind_name == "symbolic link") fs::create_symlink(At("precious.txt"), At("out/!!!!!!!!"));
    Write("out/OLD.TXT", "old");
    test::WriteBytes(At("arc.mkz"), File("A.TXT", "a") + File("OLD.TXT", "new") + File("B.TXT", "b"));
    const test::CliRun run = Mekzo({"-E", "ARC", "out/"}, "", "n");  // OLD.TXT is declined
    EXPECT_EQ(run.status, 0) << run.all;
    EXPECT_EQ(Read("out/A.TXT"), "a");
    EXPECT_EQ(Read("out/B.TXT"), "b");
    EXPECT_EQ(Read("out/OLD.TXT"), "old");
    EXPECT_EQ(Read("precious.txt"), "precious");
    EXPECT_EQ(Read("out/!!!!!!!!"), kind_name == "file" ? "the user's own" : "precious");
    EXPECT_EQ(fs::equivalent(At("precious.txt"), At("out/!!!!!!!!")), kind_name != "file");
    EXPECT_EQ(fs::is_symlink(At("out/!!!!!!!!")), kind_name == "symbolic link");
    // Nothing else of the run's temporaries stays, the declined file's data included.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(At("out"))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"!!!!!!!!", "A.TXT", "B.TXT", "OLD.TXT"}));
  }
}

#ifdef MEKZO_FAULTS
// With the test build's switch: a rename that fails is that file's failure, and after
// "y" a failure leaves the old file where it was.
TEST_F(ExtractTest, AFailedRenameIsAFailureOfThatFile) {
  fs::create_directories(At("out"));
  test::WriteBytes(At("arc.mkz"), File("A.TXT", "a") + File("B.TXT", "b"));
  const test::CliRun run = Mekzo({"-E", "ARC", "out/"}, "", "", "MEKZO_FAULT=rename:1:5 ");
  EXPECT_EQ(run.status, 11) << run.all;
  EXPECT_NE(run.out.find("OUT\\A.TXT  Can not rename\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("already exists"), std::string::npos) << run.out;
  EXPECT_EQ(Tree("out"), "B.TXT");

  Write("out/A.TXT", "old");
  // The first rename finds the old file in the way; the second, after "y", fails.
  const test::CliRun replace = Mekzo({"-E", "ARC", "out/"}, "", "y", "MEKZO_FAULT=rename:2:5 ");
  EXPECT_EQ(replace.status, 11) << replace.all;
  EXPECT_NE(replace.out.find("Delete ? (y,n) Yes Can not rename\n"), std::string::npos) << replace.out;
  EXPECT_EQ(Read("out/A.TXT"), "old");
  EXPECT_EQ(Tree("out"), "A.TXT B.TXT");
}
#endif

}  // namespace
}  // namespace mekzo
