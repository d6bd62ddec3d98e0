// Whole runs of mekzo over real temporary trees, in the ways a demanding user drives it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "add_cli_support.h"
#include "record_bytes.h"

namespace mekzo {
namespace {

using test::Layout;

class UserRunTest : public test::TempTree {};

TEST_F(UserRunTest, AnExeInADirectoryNameDoesNotMakeAnArchiveSelfExtracting) {
  // Only the archive's own name tells that a stub stands in front of its records.
  Write("my.exe.d/keep.txt", "keep");
  Write("a.txt", "alpha");
  test::CliRun run = Mekzo({"-A", "my.exe.d/arc", "A.TXT"});
  ASSERT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(Layout(Read("my.exe.d/ARC.MKZ")), "A.TXT");
  run = Mekzo({"my.exe.d/arc"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_NE(run.out.find("   1 file(s):      5"), std::string::npos) << run.out;
}

TEST_F(UserRunTest, UpdateTakesAFileDatedAfter2043) {
  constexpr std::int64_t k2030 = 1909137600;  // 1 July 2030, 12:00 UTC
  constexpr std::int64_t k2050 = 2540289600;  // 1 July 2050: the packed date's top bit is set
  Write("a.txt", "old", k2030);
  ASSERT_EQ(Mekzo({"-A", "ARC", "A.TXT"}).status, 0);
  Write("a.txt", "newer", k2050);
  test::CliRun run = Mekzo({"-U", "ARC", "A.TXT"});
  ASSERT_EQ(run.status, 0) << run.all;
  ASSERT_EQ(test::Records(Read("ARC.MKZ")).size(), 1u);
  EXPECT_EQ(test::Records(Read("ARC.MKZ"))[0].initial_size, 5);
  // And the newer archived copy is not replaced by an older file.
  Write("a.txt", "older", k2030);
  run = Mekzo({"-U", "ARC", "A.TXT"});
  ASSERT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(test::Records(Read("ARC.MKZ"))[0].stamp >> 25, 70u);  // still 2050
}

TEST_F(UserRunTest, NamesFromAnArchiveCannotSendCommandsToTheTerminal) {
  // A listing or a deletion shows control characters of stored names as '?', as extraction
  // does: an escape sequence in a record would otherwise reach the terminal.
  const std::string esc_name = "\x1b[2J\x07.TXT";
  test::WriteBytes(At("ARC.MKZ"), test::DirRecordBytes("D\nIR") + test::DirEndBytes() +
                                     test::StoredFile(esc_name, "a") + test::StoredFile("B.TXT", "b"));
  test::CliRun run = Mekzo({"ARC"});
  ASSERT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(run.all.find('\x1b'), std::string::npos) << run.out;
  EXPECT_EQ(run.all.find('\x07'), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\n        D?IR|SUB-DIR|     14|\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\n   ?[2J?.TXT|      1|"), std::string::npos) << run.out;
  run = Mekzo({"-D", "ARC"});
  ASSERT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(run.out, "Удаление файлов из архива ARC.MKZ\n  ?[2J?.TXT\n  B.TXT\n");
}

}  // namespace
}  // namespace mekzo
