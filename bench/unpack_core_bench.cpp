// Times the decoding core alone on streams of the unpacker's synthetic packer: every
// corpus file packed in memory, decoded again and again into a sink that only sums.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "format/checksum.h"
#include "unpack/decode_marched.h"
#include "unpack_real_packer.h"
#include "unpack_synthetic_packer.h"

namespace {

struct SumSink {
  mekzo::Checksum32 sum;
  bool Write(std::span<const std::uint8_t> bytes) {
    mekzo::AddToChecksum(sum, bytes);
    return true;
  }
};

// Hands out the stream in pieces of at most 65536 bytes, then empty spans: 150000 bytes go as
// 65536, 65536 and 18928. Each call shortens `data`, so a source serves one decoding only.
struct WholeSource {
  std::span<const std::uint8_t> data;
  std::span<const std::uint8_t> Next() {
    auto out = data.first(std::min<std::size_t>(data.size(), 65536));
    data = data.subspan(out.size());
    return out;
  }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace mekzo;
  if (argc < 2) return 2;
  // Shared by every file and round, so their allocation is not timed; the window is reset before
  // each decoding.
  auto tables = std::unique_ptr<CodingTables>(new CodingTables);
  auto window = std::unique_ptr<OutputWindow>(new OutputWindow);
  double total_bytes = 0, total_seconds = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    if (data.empty()) continue;
    // Reaches only the synthetic packer; the packer core is given no depth.
    const int depth = std::getenv("DEPTH") ? std::atoi(std::getenv("DEPTH")) : 64;
    // The packer's own streams; SYNTHETIC=1 takes those of the tests' small packer.
    struct {
      std::vector<std::uint8_t> bytes;
    } packed;
    if (std::getenv("SYNTHETIC") != nullptr) {
      packed.bytes = test::SyntheticPack(data, 4, 0, depth).bytes;
    } else {
      packed.bytes = test::PackWithPackerCore(data).bytes;
    }
    // The best of many rounds: other work on the machine only ever adds time.
    const int rounds = 30;
    // Larger than any real round, so the first one replaces it.
    double seconds = 1e9;
    std::uint32_t check = 0;
    for (int r = 0; r < rounds; ++r) {
      const auto start = std::chrono::steady_clock::now();
      WholeSource source{packed.bytes};
      SumSink sink;
      ResetOutputWindow(*window);
      if (DecodeMarched(source, sink, *tables, *window, static_cast<std::uint32_t>(data.size())) != DecodeStatus::kOk) {
        std::fprintf(stderr, "%s: decoding failed\n", argv[i]);
        return 1;
      }
      // Passes on the output still in the window; it must come before FinishChecksum, or the sum
      // would miss those bytes.
      FlushOutput(*window, sink);
      check = FinishChecksum(sink.sum);
      seconds = std::min(seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // `check` is from the last round, and comparing it here keeps the reference sum out of the
    // timings.
    if (check != ChecksumOf(data)) {
      std::fprintf(stderr, "%s: wrong output\n", argv[i]);
      return 1;
    }
    // The table header alone: a file of its first byte.
    double header = 1e9;
    for (int r = 0; r < rounds; ++r) {
      const auto header_start = std::chrono::steady_clock::now();
      WholeSource source{packed.bytes};
      SumSink sink;
      ResetOutputWindow(*window);
      // The same stream with an output length of 1; nothing is flushed or summed up afterwards,
      // since only the time counts.
      DecodeMarched(source, sink, *tables, *window, 1);
      header = std::min(header, std::chrono::duration<double>(std::chrono::steady_clock::now() - header_start).count());
    }
    unsigned own = 0;
    // Each comparison adds 0 or 1; the classes are those the last header round left in `tables`.
    for (auto c : tables->classes) own += c == kClassOwn;
    std::printf("%-16s %8zu -> %8zu  %7.1f MB/s  header %5.0f us, %3u own, %5zu second-level entries\n",
                std::filesystem::path(argv[i]).filename().c_str(), data.size(), packed.bytes.size(),
                static_cast<double>(data.size()) / seconds / 1e6, header * 1e6, own, tables->sub_used - 1);
    total_bytes += static_cast<double>(data.size());
    // Sums the best times, so slow files weigh more in the total: 1 MB in 10 ms and 1 MB in 40 ms
    // give 40 MB/s, not the mean of 100 and 25.
    total_seconds += seconds;
  }
  std::printf("total %.0f bytes in %.2f ms: %.1f MB/s\n", total_bytes, total_seconds * 1e3, total_bytes / total_seconds / 1e6);
  return 0;
}
