// The self-extractor stub on the benchmark corpus: every file coded as the packer codes
// it, unpacked in DOS byte for byte with its time stamp.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "pack_test_support.h"
#include "sfx_archive.h"
#include "sfx_dosbox.h"

namespace mekzo {
namespace {
using namespace sfx_test;  // NOLINT: the archive builders are this file's vocabulary

class SfxCorpus : public DosTest {};

// A time stamp of its own for every file.
std::uint32_t StampOf(std::size_t i) {
  return Stamp(1995, 1 + static_cast<int>(i % 12), 1 + static_cast<int>(i % 28), static_cast<int>(i % 24),
               static_cast<int>(i % 60), 2 * static_cast<int>(i % 30));
}

TEST_F(SfxCorpus, UnpacksTheCorpusAsThePackerCodesIt) {
  const std::filesystem::path dir(MEKZO_CORPUS_DIR);
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) GTEST_SKIP() << "no corpus at " << dir;
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.is_regular_file() && entry.path().filename() != "README.md") paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  ASSERT_FALSE(paths.empty());

  struct Packed {
    std::string name;
    Bytes data;
    Bytes stream;
  };
  std::vector<Packed> files;
  Bytes archive = CarriedStub();
  std::string shown = "MkSFX (small) v1.1\r\n";
  for (const auto& path : paths) {
    Packed p{"C" + std::to_string(files.size()) + ".DAT", ReadHostFile(path), {}};
    const test::Parameters prm = test::ChooseParameters(p.data);
    p.stream = test::Code(test::March(p.data, prm.escape, prm.min_match), prm.escape, prm.min_match);
    archive = Concat({archive, Marched(p.name, p.data, p.stream, Opt().At(StampOf(files.size())))});
    files.push_back(std::move(p));
  }
  std::vector<DosCase> cases(1);
  cases[0].program = std::move(archive);
  Run(cases);
  EXPECT_EQ(cases[0].status, 0);
  // A line per file: its name, a dot per block written (at least one per 4096 bytes,
  // and the final flush).
  std::size_t at = shown.size();
  EXPECT_EQ(cases[0].output.substr(0, at), shown);
  for (const Packed& p : files) {
    const std::string head = p.name + " ";
    ASSERT_EQ(cases[0].output.compare(at, head.size(), head), 0) << p.name;
    at += head.size();
    const std::size_t dots = cases[0].output.find_first_not_of('.', at) - at;
    EXPECT_GE(dots, p.data.size() / 4096 + 1) << p.name;
    at += dots;
    ASSERT_EQ(cases[0].output.compare(at, 2, "\r\n"), 0) << p.name;
    at += 2;
  }
  EXPECT_EQ(at, cases[0].output.size());
  for (const Packed& p : files) EXPECT_TRUE(HoldsBytes(cases[0].dir / p.name, p.data)) << p.name;
  ASSERT_EQ(cases[0].stamps.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(cases[0].stamps[i].first, static_cast<std::uint16_t>(StampOf(i)));
    EXPECT_EQ(cases[0].stamps[i].second, static_cast<std::uint16_t>(StampOf(i) >> 16));
  }
}

}  // namespace
}  // namespace mekzo
