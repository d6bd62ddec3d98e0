#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "add_cli_support.h"
#include "host/host.h"
#include "pack/checksum.h"
#include "record_bytes.h"

namespace mekzo {
namespace {

namespace fs = std::filesystem;

// A stored file record with a correct checksum and a date and time.
std::string File(const std::string& name, const std::string& data) {
  test::FileRecordFields fields;
  fields.name = name;
  fields.data = data;
  fields.checksum = ChecksumOf(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
  fields.date = test::DosDate(2020, 9, 13);
  fields.time = test::DosTime(12, 26, 40);
  return test::FileRecordBytes(fields);
}
std::string Dir(const std::string& name) { return test::DirRecordBytes(name); }
std::string End() { return test::DirEndBytes(); }

class ExtractTest : public cli::TempTree {
 protected:
  // A.TXT, the directory DOC holding B.TXT and SUB\D.DAT, and C.TXT.
  void WriteSample(const std::string& name = "arc.mkz") {
    cli::WriteBytes(At(name), File("A.TXT", "alpha") + Dir("DOC") + File("B.TXT", "beta") + Dir("SUB") +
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
  const cli::CliRun run = Mekzo({"-E", "ARC"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "Распаковываю архив ARC.MKZ\n");
  EXPECT_EQ(Tree(), "A.TXT C.TXT");
  EXPECT_EQ(Read("A.TXT"), "alpha");
  EXPECT_EQ(Read("C.TXT"), "gamma");
}

TEST_F(ExtractTest, WithRecurseTheSubdirectoriesToo) {
  WriteSample();
  const cli::CliRun run = Mekzo({"-E", "-R", "ARC"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(Tree(), "A.TXT C.TXT DOC/ DOC/B.TXT DOC/SUB/ DOC/SUB/D.DAT");
  EXPECT_EQ(Read("DOC/SUB/D.DAT"), "delta");
  // The stored date and time come back.
  EXPECT_EQ(DosStampFromUnixTime(cli::UnixTime(At("DOC/B.TXT"))),
            std::uint32_t{test::DosDate(2020, 9, 13)} << 16 | test::DosTime(12, 26, 40));
}

TEST_F(ExtractTest, IntoTheDirectoryOfTheFileArgumentsWithItsMasks) {
  WriteSample();
  fs::create_directories(At("out/doc"));
  Write("out/doc/mine.txt", "kept");  // a directory that exists is used as it is, by its DOS name
  const cli::CliRun run = Mekzo({"-E", "-R", "ARC", "out/*.TXT"});
  EXPECT_EQ(run.status, 0) << run.all;
  // Subdirectories are made even when none of their files matches.
  EXPECT_EQ(Tree("out"), "A.TXT C.TXT doc/ doc/B.TXT doc/SUB/ doc/mine.txt");
  EXPECT_EQ(Read("out/doc/mine.txt"), "kept");
  EXPECT_NE(run.out.find("\nOUT\\DOC\\B.TXT  "), std::string::npos) << run.out;
}

TEST_F(ExtractTest, FromAnArchiveSubdirectory) {
  WriteSample();
  fs::create_directories(At("out"));
  cli::CliRun run = Mekzo({"-E", "ARC*DOC", "out/"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(Tree("out"), "B.TXT");
  fs::remove_all(At("out"));
  fs::create_directories(At("out"));
  run = Mekzo({"-E", "-R", "ARC*DOC\\", "out/"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(Tree("out"), "B.TXT SUB/ SUB/D.DAT");
}

TEST_F(ExtractTest, GoesOnAfterAFailedFile) {
  test::FileRecordFields bad;
  bad.name = "BAD.TXT";
  bad.data = "xx";
  bad.method = 9;
  cli::WriteBytes(At("arc.mkz"), File("A.TXT", "a") + test::FileRecordBytes(bad) + File("C.TXT", "c"));
  const cli::CliRun run = Mekzo({"-E", "ARC"});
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
  // Files may not grow past 8 blocks of 512 bytes here: the first block of 4096 bytes
  // fits, the second does not, in the middle of a long file or at the end of a short
  // one. The spinner shows the one block that was written.
  const struct {
    std::size_t size;
    unsigned marks;
  } cases[] = {{40 * 4096 + 7, 1}, {5 * 4096 + 1, 1}, {4096 + 1, 1}};
  for (const auto& c : cases) {
    std::string data(c.size, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
    cli::WriteBytes(At("arc.mkz"), File("BIG.BIN", data) + File("C.TXT", "c"));
    fs::remove_all(At("BIG.BIN"));
    fs::remove_all(At("!!!!!!!!"));
    fs::remove_all(At("C.TXT"));
    const cli::CliRun run = Mekzo({"-E", "ARC"}, "", "", "trap '' XFSZ; ulimit -f 8; ");
    EXPECT_EQ(run.status, 11) << run.all;
    const std::string expected = "\nBIG.BIN  " + Marks(0, c.marks) + "Can not write to disk\n\nC.TXT  " +
                                 Marks(c.marks, 1) + "OK";
    EXPECT_NE(run.out.find(expected), std::string::npos) << c.size << "\n" << run.out;
    EXPECT_EQ(Read("C.TXT"), "c");
    EXPECT_FALSE(fs::exists(At("BIG.BIN")));
    EXPECT_FALSE(fs::exists(At("!!!!!!!!")));  // the unfinished file is removed
  }
}

TEST_F(ExtractTest, DirectoryNamesThatCouldLeaveTheOutputDirectoryAreNotMade) {
  fs::create_directories(At("out"));
  cli::WriteBytes(At("arc.mkz"), Dir("..") + File("EVIL.TXT", "e") + Dir("DEEP") + File("WORSE.TXT", "w") + End() +
                                     End() + Dir("A:B") + File("COLON.TXT", "c") + End() + Dir("OK") +
                                     File("GOOD.TXT", "g") + End() + File("TOP.TXT", "t"));
  const cli::CliRun run = Mekzo({"-E", "-R", "ARC", "out/"});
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
  cli::WriteBytes(At("arc.mkz"), Dir("DOC") + File("B.TXT", "b") + End() + File("C.TXT", "c"));
  const cli::CliRun run = Mekzo({"-E", "-R", "ARC", "out/"});
  EXPECT_EQ(run.status, 11) << run.all;
  EXPECT_EQ(Tree("elsewhere"), "");
  EXPECT_EQ(Read("out/C.TXT"), "c");
  EXPECT_NE(run.out.find("B.TXT  Can not create file\n"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace mekzo
