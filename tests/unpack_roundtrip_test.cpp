// What the packer writes comes back byte for byte: the packer's core over inputs of every
// shape the format has edges for, and over the benchmark corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "base/text.h"
#include "corpus.h"
#include "format/checksum.h"
#include "unpack_harness.h"
#include "unpack_real_packer.h"

namespace mekzo {
namespace {

std::vector<std::uint8_t> Text(std::size_t n, unsigned seed) {
  static const char kWords[] = "the quick brown fox jumps over the lazy dog while a cat sleeps ";
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(kWords[(i + rng() % 3) % (sizeof kWords - 1)]);
  return out;
}

// Packs `input` with the packer's core and decodes it; with `reference`, the plain decoder
// must give the same bytes and flushes.
void ExpectRoundTrip(const std::vector<std::uint8_t>& input, bool reference, const std::string& what) {
  const test::PackerStream packed = test::PackWithPackerCore(input);
  ASSERT_TRUE(packed.ok) << what;
  EXPECT_EQ(packed.checksum, ChecksumOf(input)) << what;
  const auto size = static_cast<std::uint32_t>(input.size());
  const test::DecodeResult fast = test::FastDecode(packed.bytes, size, 4096);
  EXPECT_EQ(fast.status, DecodeStatus::kOk) << what;
  EXPECT_TRUE(fast.output == input) << what;
  if (reference) {
    const test::DecodeResult ref = test::ReferenceDecode(packed.bytes, size);
    EXPECT_EQ(ref.status, DecodeStatus::kOk) << what;
    EXPECT_EQ(ref.flushes, fast.flushes) << what;
  }
}

TEST(UnpackRoundTrip, PackerStreamsOfEveryShape) {
  std::mt19937 rng(9);
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> inputs;
  for (std::size_t n = 1; n <= 10; ++n) inputs.push_back({"text " + std::to_string(n), Text(n, 1)});
  for (std::size_t n : {4095u, 4096u, 4097u, 8191u, 8192u, 8193u, 16999u, 17000u, 17001u, 64000u, 100000u}) {
    inputs.push_back({"text " + std::to_string(n), Text(n, static_cast<unsigned>(n))});
  }
  inputs.push_back({"run", std::vector<std::uint8_t>(70000, 'r')});
  std::vector<std::uint8_t> runs;
  for (int i = 0; i < 300; ++i) runs.insert(runs.end(), 1 + rng() % 600, static_cast<std::uint8_t>(rng() % 4));
  inputs.push_back({"runs", runs});
  std::vector<std::uint8_t> noise(50000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  inputs.push_back({"random", noise});
  // Every byte value but one: the packer's escape byte is the missing one, which then
  // turns up only where it is put: first, and inside.
  std::vector<std::uint8_t> all_but_one;
  for (int i = 0; i < 20000; ++i) all_but_one.push_back(static_cast<std::uint8_t>(i % 255 == 0x41 ? 0x42 : i % 255));
  auto escape_inside = all_but_one;
  escape_inside[5000] = 0x41;
  escape_inside[5001] = 0x41;
  inputs.push_back({"escape inside", escape_inside});
  auto escape_first = all_but_one;
  escape_first[0] = 0x41;
  inputs.push_back({"escape first", escape_first});
  for (const auto& [what, input] : inputs) ExpectRoundTrip(input, input.size() <= 100000, what);
}

TEST(UnpackRoundTrip, Corpus) {
  const std::vector<std::filesystem::path> corpus = test::CorpusPaths();
  if (corpus.empty()) GTEST_SKIP() << "run without the corpus";
  for (const std::filesystem::path& path : corpus) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> input((std::istreambuf_iterator<char>(in)), {});
    if (!input.empty()) ExpectRoundTrip(input, false, path.filename());
  }
}

}  // namespace
}  // namespace mekzo

// Whole records: PackFile writes them, UnpackFile gives back the file with its bytes and
// its time stamp, and its console line shows no checksum warning.
#include <fcntl.h>
#include <sys/stat.h>

#include "archive/pack_file.h"
#include "archive/unpack_file.h"
#include "host/host.h"
#include "host_temp_dir.h"

namespace mekzo {
namespace {

class UnpackRecordRoundTrip : public test::HostTempDir {
 protected:
  // Packs `content` as `name`, unpacks it into OUT and checks the result.
  void RoundTrip(const std::string& name, const std::vector<std::uint8_t>& content) {
    const std::string bytes(content.begin(), content.end());
    test::WriteHostFile(name, bytes);
    // An odd second: DOS time stamps keep even seconds, rounding down.
    struct timespec times[2] = {{1000000001, 0}, {1000000001, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
    test::WriteHostFile("ARC.MKZ", "");
    HostFile archive = OpenForReadWrite(host_, "ARC.MKZ");
    ::testing::internal::CaptureStdout();
    PackFile(host_, archive, name);
    ConsoleFlush();
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(archive.Seek(0));
    std::filesystem::create_directory("OUT");
    ::testing::internal::CaptureStdout();
    const bool ok = UnpackFile(host_, archive, "OUT", spinner_, extractor_);
    ConsoleFlush();
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << name;
    EXPECT_TRUE(console.ends_with("OK")) << name << ": " << console;
    EXPECT_EQ(console.find("CRC-32"), std::string::npos) << name;
    EXPECT_TRUE(test::ReadHostFile("OUT/" + name) == bytes) << name;
    struct stat st {};
    ASSERT_EQ(stat(("OUT/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000) << name;
    std::filesystem::remove("OUT/" + name);
  }

  HostState host_;
  Spinner spinner_;
  Extractor extractor_;
};

TEST_F(UnpackRecordRoundTrip, EdgeSizesAndShapes) {
  std::mt19937 rng(10);
  for (std::size_t n : {0u, 1u, 2u, 5u, 9u, 10u, 11u, 4095u, 4096u, 4097u, 12288u, 17000u, 64000u, 200000u}) {
    RoundTrip("T" + std::to_string(n), Text(n, static_cast<unsigned>(n) + 3));
  }
  RoundTrip("RUN", std::vector<std::uint8_t>(300000, 0));
  std::vector<std::uint8_t> noise(40000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  RoundTrip("NOISE", noise);
  // The escape byte (the rarest byte of the sample: 0x41, which all the others outnumber)
  // inside the file and as its first byte.
  std::vector<std::uint8_t> every_byte;
  for (int i = 0; i < 30000; ++i) every_byte.push_back(static_cast<std::uint8_t>(i % 256 == 0x41 ? (i / 256) % 0x41 : i % 256));
  auto escape_inside = every_byte;
  escape_inside[100] = 0x41;
  escape_inside[20000] = 0x41;
  RoundTrip("ESCIN", escape_inside);
  auto escape_first = every_byte;
  escape_first[0] = 0x41;
  RoundTrip("ESCFIRST", escape_first);
}

TEST_F(UnpackRecordRoundTrip, Corpus) {
  const std::vector<std::filesystem::path> corpus = test::CorpusPaths();
  if (corpus.empty()) GTEST_SKIP() << "run without the corpus";
  const std::filesystem::path dir = corpus.front().parent_path();
  for (const char* name : {"alice29.txt", "fireworks.jpeg", "kppkn.gtb", "paper-100k.pdf"}) {
    if (!std::filesystem::exists(dir / name)) continue;
    std::ifstream in(dir / name, std::ios::binary);
    const std::vector<std::uint8_t> input((std::istreambuf_iterator<char>(in)), {});
    RoundTrip(UpperCasedAscii(std::filesystem::path(name).stem().string().substr(0, 8)), input);
  }
}

}  // namespace
}  // namespace mekzo
