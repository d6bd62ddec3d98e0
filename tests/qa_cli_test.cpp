// Whole runs of mekzo over real temporary trees, in the ways a demanding user drives it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "add_cli_support.h"

namespace mekzo {
namespace {

using cli::Layout;

class UserRunTest : public cli::TempTree {};

TEST_F(UserRunTest, AnExeInADirectoryNameDoesNotMakeAnArchiveSelfExtracting) {
  // Only the archive's own name tells that a stub stands in front of its records.
  Write("my.exe.d/keep.txt", "keep");
  Write("a.txt", "alpha");
  cli::CliRun run = Mekzo({"-A", "my.exe.d/arc", "A.TXT"});
  ASSERT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(Layout(Read("my.exe.d/ARC.MKZ")), "A.TXT");
  run = Mekzo({"my.exe.d/arc"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_NE(run.out.find("   1 file(s):      5"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace mekzo
