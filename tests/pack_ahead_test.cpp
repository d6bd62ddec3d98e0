// Packing ahead on helper threads writes the archive and shows the console text that
// packing every file in its turn on one core does, whatever the files and wherever a
// run fails.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "add_cli_support.h"
#include "generators.h"

namespace mekzo {
namespace {

namespace fs = std::filesystem;

using test::Noise;
using test::Words;

class PackAheadTest : public test::TempTree {
 protected:
  struct Outcome {
    int status;
    std::string out;
    std::string archive;  // "<none>" when there is none
  };

  // Runs mekzo with `args` in `cwd` on every core and on one, each time from the same old
  // archive (`old`, empty for none), and checks that the two give the same.
  Outcome Same(const std::vector<std::string>& args, const std::string& cwd, const std::string& old,
               const std::string& shell = "") {
    const std::string one = "one=$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//'); taskset -c \"$one\" ";
    std::vector<Outcome> results;
    for (const std::string& cores : {std::string(), one}) {
      const fs::path arc = At(cwd + "/ARC.MKZ");
      fs::remove(arc);
      if (!old.empty()) test::WriteBytes(arc, old);
      const test::CliRun run = Mekzo(args, cwd, "", shell + cores);
      results.push_back({run.status, run.all, fs::exists(arc) ? Read(cwd + "/ARC.MKZ") : "<none>"});
    }
    EXPECT_EQ(results[0].status, results[1].status);
    EXPECT_EQ(results[0].out, results[1].out);
    EXPECT_TRUE(results[0].archive == results[1].archive) << "the archives differ";
    return results[1];
  }

  void SetUp() override {
    test::TempTree::SetUp();
    if (std::system("taskset -pc $$ >/dev/null 2>&1") != 0) GTEST_SKIP() << "no taskset here";
  }
};

TEST_F(PackAheadTest, EverySizeAndKindOfFileGivesWhatPackingInTurnGives) {
  // Around the shortest coded file, a mark's block, the first pass's window, the trial's
  // sample, a read, the memory a helper keeps of a stream and of a record; text, noise
  // and nothing.
  int n = 0;
  for (std::size_t size : {0, 1, 9, 10, 11, 4095, 4096, 4097, 16999, 17000, 17001, 63999, 64000, 64001, 65536, 65537,
                           (1 << 20) - 1, (1 << 20) + 1, 3 << 20}) {
    Write("t/d" + std::to_string(n % 3) + "/w" + std::to_string(n) + ".txt", Words(size, n));
    Write("t/n" + std::to_string(n) + ".bin", Noise(size, n));
    Write("t/z" + std::to_string(n) + ".dat", std::string(size, 'z'));
    ++n;
  }
  for (int i = 0; i < 60; ++i) Write("t/many/m" + std::to_string(i) + ".txt", Words(100 + 700 * i, 1000 + i));
  const fs::path corpus = MEKZO_CORPUS_DIR;
  if (fs::is_directory(corpus)) {
    int c = 0;
    for (const auto& e : fs::directory_iterator(corpus)) {
      if (e.is_regular_file()) Write("t/corpus/c" + std::to_string(c++) + ".bin", test::ReadBytes(e.path()));
    }
  }
  const Outcome made = Same({"-A", "-R", "ARC", "*.*"}, "t", "");
  ASSERT_EQ(made.status, 0) << made.out;

  // Added to an archive that holds some of the files already: old records are copied
  // between the new ones.
  Write("t/d1/w1.txt", Words(5000, 77));
  Write("t/many/new.txt", Words(30000, 78));
  const Outcome merged = Same({"-A", "-R", "ARC", "*.*"}, "t", made.archive);
  EXPECT_EQ(merged.status, 0) << merged.out;
}

// Files large enough for their first pass to run on several cores, two of them packed at
// once by the helpers, beside small ones.
TEST_F(PackAheadTest, LargeFilesGiveWhatPackingOnOneCoreGives) {
  const std::size_t large = (std::size_t{8} << 20) + 12345;
  Write("t/a.txt", Words(large, 1));
  std::string repeats;
  const test::Bytes r = test::RepetitiveBytes(large, 2);
  repeats.assign(r.begin(), r.end());
  Write("t/b.bin", repeats);
  for (int i = 0; i < 8; ++i) Write("t/s" + std::to_string(i) + ".txt", Words(20000 + 3000 * i, 10 + i));
  const Outcome made = Same({"-A", "ARC", "*.*"}, "t", "");
  EXPECT_EQ(made.status, 0) << made.out;
}

TEST_F(PackAheadTest, AFileThatFailsEndsTheRunAsInTurn) {
  for (int i = 0; i < 40; ++i) Write("t/f" + std::to_string(100 + i) + ".txt", Words(3000 + 977 * i, i));
  const Outcome old = Same({"-A", "ARC", "*.*"}, "t", "");
  ASSERT_EQ(old.status, 0) << old.out;
  // Too large to be packed, in the middle of the walk.
  {
    const int fd = open(At("t/f120.txt").c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t{1} << 31), 0);
    close(fd);
  }
  const Outcome fresh = Same({"-A", "ARC", "*.*"}, "t", "");
  EXPECT_EQ(fresh.status, 10);
  EXPECT_NE(fresh.out.find("F120.TXT"), std::string::npos) << fresh.out;
  EXPECT_EQ(fresh.archive, "<none>");
  const Outcome kept = Same({"-A", "ARC", "*.*"}, "t", old.archive);
  EXPECT_EQ(kept.status, 10);
  EXPECT_TRUE(kept.archive == old.archive);
}

TEST_F(PackAheadTest, AnArchiveThatCannotBeWrittenFailsAsInTurn) {
  // The archive, and every temporary file, may not grow past a limit: the run fails at
  // one point or another of a record, or of a helper's kept record or stream.
  for (int i = 0; i < 12; ++i) Write("t/f" + std::to_string(10 + i) + ".txt", Words(40000 + 90000 * i, i));
  Write("t/n30.bin", Noise(300000, 3));
  for (int blocks : {1, 60, 130, 700, 1500, 2600}) {
    SCOPED_TRACE(blocks);
    const Outcome run = Same({"-A", "ARC", "*.*"}, "t", "", "trap '' XFSZ; ulimit -f " + std::to_string(blocks) + "; ");
    EXPECT_NE(run.status, 0);
  }
}

}  // namespace
}  // namespace mekzo
