// The first pass of a large file on several cores writes what MarchFile writes over the
// same bytes, block for block, with stretches small enough for many stretch edges, also
// when the file ends before the size it was announced with.
#include <fcntl.h>

#include <cerrno>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "archive/march_on_cores.h"
#include "corpus.h"
#include "generators.h"
#include "host/fault_switch.h"
#include "pack_test_support.h"
#include "scratch_dir.h"

namespace mekzo {
namespace {

using test::Bytes;

struct Run {
  bool ran = false;
  MarchResult result;
  test::VectorSink sink;
};

// Packs `bytes` written to a file, announced as `size` bytes, as PackFile does: the
// sample first, then the pass.
Run MarchFileOnCores(const Bytes& bytes, std::uint64_t size, std::uint8_t escape, unsigned min_match,
                     const MarchCores& cores) {
  test::TempDir dir;
  dir.Write("f", std::string(bytes.begin(), bytes.end()));
  HostFile file(::open((dir / "f").c_str(), O_RDONLY));
  EXPECT_TRUE(file.IsOpen());
  Bytes sample(static_cast<std::size_t>(std::min<std::uint64_t>(size, kSampleSize)));
  EXPECT_EQ(file.ReadFull(sample), static_cast<std::int64_t>(sample.size()));
  auto work = std::make_unique<FirstPassWork>();
  Run run;
  const std::optional<MarchResult> r =
      MarchOnCores(*work, file, sample, size, escape, min_match,
                   [&run](std::span<const std::uint8_t> block) { return run.sink.Write(block); }, cores);
  run.ran = r.has_value();
  if (r) run.result = *r;
  return run;
}

void ExpectSameAsMarchFile(const Bytes& bytes, std::uint64_t size, const std::string& what,
                           const std::vector<unsigned>& min_matches = {3, 4, 5, 6}) {
  const std::uint8_t escape = LeastFrequentByte(std::span<const std::uint8_t>(bytes.data(), std::min(bytes.size(), kSampleSize)));
  for (unsigned min_match : min_matches) {
    auto work = std::make_unique<FirstPassWork>();
    test::VectorSource source{bytes};
    test::VectorSink want;
    const MarchResult r = MarchFile(*work, source, want, escape, min_match);
    for (const MarchCores& cores : {MarchCores{40000, 4000, 3, 0}, MarchCores{70000, 20000, 1, 0}}) {
      const Run got = MarchFileOnCores(bytes, size, escape, min_match, cores);
      ASSERT_TRUE(got.ran) << what;
      EXPECT_EQ(got.result.status, r.status) << what;
      EXPECT_EQ(got.result.bytes_read, r.bytes_read) << what;
      EXPECT_EQ(got.result.checksum, r.checksum) << what;
      ASSERT_TRUE(got.sink.bytes == want.bytes) << what << ", shortest match " << min_match;
      EXPECT_EQ(got.sink.blocks, want.blocks) << what;
    }
  }
}

TEST(MarchOnCores, SameAsMarchFileOnGeneratedInputs) {
  ExpectSameAsMarchFile(test::ToBytes(test::Words(700000, 1)), 700000, "words");
  ExpectSameAsMarchFile(test::RepetitiveBytes(600000, 2), 600000, "repeats");
  ExpectSameAsMarchFile(Bytes(300001, 'a'), 300001, "run of a", {3, 6});
  ExpectSameAsMarchFile(test::RandomBytes(200000, 3), 200000, "random", {3, 6});
  ExpectSameAsMarchFile(test::RandomBytes(300000, 4, 2), 300000, "two letters", {3, 6});
  // Copies of a block: the stretches' parses never meet the pass's own.
  Bytes copies(400000);
  const Bytes block = test::RandomBytes(3000, 5, 2);
  for (std::size_t i = 0; i < copies.size(); ++i) copies[i] = block[i % block.size()];
  ExpectSameAsMarchFile(copies, copies.size(), "copies of a block", {4, 6});
}

// A file that ends early: the pass reads it to its end, as MarchFile does.
TEST(MarchOnCores, FileShorterThanAnnounced) {
  for (std::size_t n : {std::size_t{64000}, std::size_t{64001}, std::size_t{100000}, std::size_t{250000}}) {
    ExpectSameAsMarchFile(test::ToBytes(test::Words(n, 5)), 300000, "file of " + std::to_string(n), {3, 5});
  }
}

// Reads of the file failing from the first one behind the sample on: the pass fails at
// the read MarchFile fails at, having written the same blocks.
TEST(MarchOnCores, ReadFailingBehindTheSample) {
  const Bytes bytes = test::ToBytes(test::Words(300000, 7));
  test::TempDir dir;
  dir.Write("f", std::string(bytes.begin(), bytes.end()));
  HostFile file(::open((dir / "f").c_str(), O_RDONLY));
  Bytes sample(kSampleSize);
  ASSERT_EQ(file.ReadFull(sample), static_cast<std::int64_t>(sample.size()));
  auto work = std::make_unique<FirstPassWork>();
  test::VectorSink got;
  host_detail::ArmFault({host_detail::CallKind::kRead, 1, true, EIO});
  const std::optional<MarchResult> r =
      MarchOnCores(*work, file, sample, bytes.size(), 0, 4,
                   [&got](std::span<const std::uint8_t> block) { return got.Write(block); }, MarchCores{40000, 4000, 2, 0});
  host_detail::DisarmFault();
  ASSERT_TRUE(r.has_value());

  struct FailingSource {
    test::VectorSource sample;
    std::int64_t Read(std::span<std::uint8_t> buffer) {
      const std::int64_t n = sample.Read(buffer);
      return n == 0 ? -1 : n;
    }
  } source{test::VectorSource{sample}};
  test::VectorSink want;
  const MarchResult w = MarchFile(*work, source, want, 0, 4);
  EXPECT_EQ(w.status, MarchStatus::kReadFailed);
  EXPECT_EQ(r->status, w.status);
  EXPECT_EQ(got.bytes, want.bytes);
  EXPECT_EQ(got.blocks, want.blocks);
}

TEST(MarchOnCores, SmallFilesAndNoHelpersAreLeftToTheCaller) {
  const Bytes bytes = test::ToBytes(test::Words(200000, 6));
  EXPECT_FALSE(MarchFileOnCores(bytes, bytes.size(), 0, 4, MarchCores{40000, 4000, 0, 0}).ran);
  EXPECT_FALSE(MarchFileOnCores(bytes, bytes.size(), 0, 4, MarchCores{40000, 4000, 2, 200001}).ran);
}

TEST(MarchOnCores, SameAsMarchFileOnCorpus) {
  const auto files = test::CorpusPaths();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  Bytes all;
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    all.insert(all.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ExpectSameAsMarchFile(all, all.size(), "the corpus, one file after another", {3, 4, 6});
}

}  // namespace
}  // namespace mekzo
