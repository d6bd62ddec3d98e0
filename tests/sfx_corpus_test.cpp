// The self-extractor stub on what the packer writes: the benchmark corpus and files of
// the sizes at which the packer changes its ways, packed by the archiver into one archive,
// unpacked in DOS byte for byte with their time stamps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "corpus.h"
#include "format/file_record.h"
#include "sfx_archive.h"
#include "sfx_dosbox.h"

namespace mekzo {
namespace {
namespace fs = std::filesystem;
using namespace test;  // NOLINT: the archive builders are this file's vocabulary

class SfxCorpus : public DosTest {};

struct Packed {
  std::string name;  // as stored
  std::uint32_t stamp = 0;
  Bytes data;
};

std::string FileName(std::size_t i) { return "F" + std::to_string(100 + i) + ".DAT"; }

void WriteFile(const fs::path& path, const Bytes& data) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                              static_cast<std::streamsize>(data.size()));
}

TEST_F(SfxCorpus, UnpacksWhatThePackerWrites) {
  // Small files (stored below 10 bytes), repeats, noise the packer stores, and the corpus,
  // under names in the order in which the archive keeps them.
  const fs::path sources = root_.string() + "_src";
  fs::create_directories(sources);
  std::vector<Bytes> contents = {{}, Text("123456789"), Text("abcabcabca"), Bytes(70000, 'r'), Bytes(9000)};
  std::mt19937 rng(5);
  for (auto& b : contents.back()) b = static_cast<std::uint8_t>(rng());
  // Text that packs, so that coded records are in use even where the corpus is absent.
  std::string words;
  while (words.size() < 30000) words += std::string("the stub and the packer agree ").substr(rng() % 8, 5 + rng() % 20);
  contents.push_back(Text(words));
  for (const fs::path& path : test::CorpusPaths()) contents.push_back(ReadHostFile(path));
  for (std::size_t i = 0; i < contents.size(); ++i) WriteFile(sources / FileName(i), contents[i]);

  ASSERT_EQ(RunMekzo(sources, {"-A", "ARC", "*.DAT"}).status, 0);
  const Bytes archive = ReadHostFile(sources / "ARC.MKZ");

  // The records as written: names and time stamps, and both methods in use.
  std::vector<Packed> files;
  std::size_t marched = 0;
  for (std::size_t at = 0; at + kFileRecordHeaderSize <= archive.size();) {
    const FileRecord r = DecodeFileRecord(std::span<const std::uint8_t, 24>(archive.data() + at, 24));
    const auto* name = reinterpret_cast<const char*>(archive.data() + at + kFileRecordHeaderSize);
    files.push_back({std::string(name, r.name_length),
                     std::uint32_t{r.file_time} | std::uint32_t{r.file_date} << 16,
                     contents[files.size()]});
    marched += r.method == kMethodMarched;
    at += static_cast<std::size_t>(r.record_length);
  }
  ASSERT_EQ(files.size(), contents.size());
  for (std::size_t i = 0; i < files.size(); ++i) ASSERT_EQ(files[i].name, FileName(i));
  EXPECT_GE(marched, 3u);
  EXPECT_LT(marched, files.size());

  std::vector<DosCase> cases(1);
  cases[0].program = Concat({CarriedStub(), archive});
  Run(cases);
  EXPECT_EQ(cases[0].status, 0);
  // A line per file: its name and a dot per block written (at least one per 4096 bytes,
  // and the final flush).
  const std::string& out = cases[0].output;
  std::size_t at = std::string("MkSFX (small) v1.1\r\n").size();
  EXPECT_EQ(out.substr(0, at), "MkSFX (small) v1.1\r\n");
  for (const Packed& p : files) {
    const std::string head = p.name + " ";
    ASSERT_EQ(out.compare(at, head.size(), head), 0) << out.substr(at, 40);
    at += head.size();
    const std::size_t dots = out.find_first_not_of('.', at) - at;
    EXPECT_GE(dots, p.data.size() / 4096 + 1) << p.name;
    at += dots;
    ASSERT_EQ(out.compare(at, 2, "\r\n"), 0) << p.name << ": " << out.substr(at, 40);
    at += 2;
  }
  EXPECT_EQ(at, out.size());
  for (const Packed& p : files) EXPECT_TRUE(HoldsBytes(cases[0].dir / p.name, p.data)) << p.name;
  ASSERT_EQ(cases[0].stamps.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(cases[0].stamps[i].first, static_cast<std::uint16_t>(files[i].stamp)) << files[i].name;
    EXPECT_EQ(cases[0].stamps[i].second, static_cast<std::uint16_t>(files[i].stamp >> 16)) << files[i].name;
  }
  if (!HasFailure()) fs::remove_all(sources);
}

}  // namespace
}  // namespace mekzo
