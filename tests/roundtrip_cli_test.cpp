/*
 * Packs a source tree through the archiver's command line, unpacks the archive into a second
 * directory and compares the two trees. Each test only fills src/ and ends with RoundTrip, which
 * does both runs and all the checks. Files and directories are matched by their path relative to
 * their own root, after the source path is turned into the name expected back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>

#include "add_cli_support.h"
#include "corpus.h"

namespace mekzo {
namespace {

namespace fs = std::filesystem;

// Changes ASCII letters only, so separators, digits and bytes above 0x7F pass through and a whole
// relative path can be given.
std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

class RoundTripTest : public test::TempTree {
 protected:
  // Every file below `dir` by its path relative to it.
  std::map<std::string, fs::path> Files(const fs::path& dir) const {
    std::map<std::string, fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = e.path();
    }
    return files;
  }
  std::set<std::string> Dirs(const fs::path& dir) const {
    std::set<std::string> dirs;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.is_directory()) dirs.insert(fs::relative(e.path(), dir).string());
    }
    return dirs;
  }

  // -A -R of src\ into ARC, then -E -R into out\: every file and directory comes back under
  // its DOS name (upper case here, or as `renamed` says), files with the same bytes and the
  // same modification time.
  void RoundTrip(const std::map<std::string, std::string>& renamed = {}) {
    test::CliRun run = Mekzo({"-A", "-R", "ARC", "src/"});
    ASSERT_EQ(run.status, 0) << run.all;
    fs::create_directories(At("out"));
    run = Mekzo({"-E", "-R", "ARC", "out/"});
    ASSERT_EQ(run.status, 0) << run.all;
    EXPECT_EQ(run.out.find("Can not"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("CRC-32"), std::string::npos) << run.out;

    const auto sources = Files(At("src"));
    const auto results = Files(At("out"));
    // The loop below looks up sources only, so this count is what catches a surplus file in out/.
    EXPECT_EQ(results.size(), sources.size());
    for (const auto& [name, path] : sources) {
      const auto special = renamed.find(name);
      // The lookup uses the whole relative path and replaces all of it, so an alias must spell out
      // its parent directories too, as in "SUB/ALSO~OL7".
      const std::string expected = special != renamed.end() ? special->second : Upper(name);
      const auto result = results.find(expected);
      if (result == results.end()) {
        ADD_FAILURE() << name << " did not come back as " << expected;
        continue;
      }
      EXPECT_EQ(test::ReadBytes(result->second), test::ReadBytes(path)) << name;
      EXPECT_EQ(test::UnixTime(result->second), test::UnixTime(path)) << name;
    }
    std::set<std::string> expected_dirs;
    for (const std::string& d : Dirs(At("src"))) {
      const auto special = renamed.find(d);
      expected_dirs.insert(special != renamed.end() ? special->second : Upper(d));
    }
    // Comparing whole sets finds missing and surplus directories, and covers empty ones, which
    // Files never shows.
    EXPECT_EQ(Dirs(At("out")), expected_dirs);
  }
};

TEST_F(RoundTripTest, SyntheticTreeWithSubdirectories) {
  // The fixed seed gives the same bytes on every run.
  std::mt19937 random(5);
  auto bytes = [&random](std::size_t n, int alphabet) {
    std::string s(n, '\0');
    // An alphabet of 256 keeps the low byte of each random number; a smaller one gives letters
    // from 'a' on, so 2 yields only 'a' and 'b'.
    for (char& c : s) c = static_cast<char>(alphabet == 256 ? random() : 'a' + random() % alphabet);
    return s;
  };
  std::string text;
  while (text.size() < 100000) text += "the quick brown fox jumps over the lazy dog " + std::to_string(text.size() % 977) + "\n";
  // DOS times count in steps of two seconds, so the even start and the steps of 2 let every time
  // come back exactly, while each file still has its own.
  std::int64_t t = 1500000000;
  for (const std::size_t n : {0, 1, 9, 10, 11, 4095, 4096, 4097, 8192, 70000}) {
    Write("src/r" + std::to_string(n) + ".bin", bytes(n, 256), t += 2);
    Write("src/sub/t" + std::to_string(n) + ".txt", text.substr(0, n), t += 2);
  }
  Write("src/zeros.dat", std::string(200000, '\0'), t += 2);
  Write("src/ab.dat", bytes(50000, 2), t += 2);
  Write("src/sub/deep/deeper/x.c", "int main() { return 0; }\n", t += 2);
  Write("src/Long Name File.data", text, t += 2);
  fs::create_directories(At("src/empty"));
  fs::create_directories(At("src/sub/also empty"));
  // Long names come back under their aliases.
  RoundTrip({{"Long Name File.data", "LONG~2BE.DAT"}, {"sub/also empty", "SUB/ALSO~OL7"}});
}

TEST_F(RoundTripTest, CorpusFiles) {
  const std::vector<fs::path> corpus = test::CorpusPaths();
  if (corpus.empty()) GTEST_SKIP() << "run without the corpus";
  int n = 0;
  std::int64_t t = 1400000000;
  for (const fs::path& path : corpus) {
    // Short names of its own, spread over two directories.
    const std::string name = (n % 2 == 0 ? "src/c" : "src/half/c") + std::to_string(n) + ".bin";
    Write(name, test::ReadBytes(path), t += 2);
    ++n;
  }
  ASSERT_GT(n, 0);
  RoundTrip();
}

}  // namespace
}  // namespace mekzo
