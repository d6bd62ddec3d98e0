// Times the phases of the packer core on one file held in memory: the trial run, the first
// pass, the statistics and classes, and the coded stream. Prints sizes and milliseconds.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "pack/context_model.h"
#include "pack/first_pass.h"
#include "pack/stream_writer.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Hands out the bytes from `at` on and returns 0 once all are read; `at` never passes the size, so
// the subtraction cannot wrap. The vector is only pointed to and must outlive the source.
struct MemSource {
  const std::vector<std::uint8_t>* data;
  std::size_t at = 0;
  std::int64_t Read(std::span<std::uint8_t> buf) {
    const std::size_t n = std::min(buf.size(), data->size() - at);
    std::copy_n(data->begin() + static_cast<std::ptrdiff_t>(at), n, buf.begin());
    at += n;
    return static_cast<std::int64_t>(n);
  }
};
struct MemSink {
  std::vector<std::uint8_t> bytes;
  bool Write(std::span<const std::uint8_t> d) {
    bytes.insert(bytes.end(), d.begin(), d.end());
    return true;
  }
};
// Counts the bytes instead of keeping them, so the coding time holds no cost of storing its
// output.
struct CountSink {
  std::uint64_t n = 0;
  bool Write(std::span<const std::uint8_t> d) {
    n += d.size();
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace mekzo;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.empty()) continue;
    // The file is already in memory here, so reading it is not timed, while the allocation of each
    // phase's work area counts towards that phase.
    const auto t0 = Clock::now();
    const std::size_t n = std::min(data.size(), kSampleSize);
    // The zeros behind the n sample bytes are padding; the escape byte is chosen from the first n
    // alone.
    std::vector<std::uint8_t> sample(n + kDataPadding, 0);
    std::copy_n(data.begin(), n, sample.begin());
    auto trial = std::make_unique<TrialWork>();
    const std::uint8_t escape = LeastFrequentByte(std::span<const std::uint8_t>(sample.data(), n));
    const std::uint16_t e = EstimateMinMatchLength(*trial, sample, n);
    const unsigned p = static_cast<unsigned>(MinMatchLengthFor(e, static_cast<std::int64_t>(data.size())));
    const auto t1 = Clock::now();
    auto fp = std::make_unique<FirstPassWork>();
    MemSource src{&data};
    MemSink stream;
    // Room for an eighth more than the input, 9000 bytes for 8000, so that a stream within it is
    // never moved while the pass is timed.
    stream.bytes.reserve(data.size() + data.size() / 8);
    MarchFile(*fp, src, stream, escape, p);
    const auto t2 = Clock::now();
    auto model = std::make_unique<ContextModel>();
    // Takes the same escape byte as MarchFile, since the model is fed the stream that pass wrote.
    ResetContextModel(*model, escape);
    StatisticsPass pass;
    pass.Feed(*model, stream.bytes);
    pass.Finish(*model);
    ClassifyContexts(*model, [] {});
    const auto t3 = Clock::now();
    auto sw = std::make_unique<StreamWork>();
    // Reads the first pass's stream from its start, now to be coded with the finished model.
    MemSource ssrc{&stream.bytes};
    CountSink coded;
    WriteStream(*model, p, ssrc, coded, stream.bytes.size(), *sw);
    const auto t4 = Clock::now();
    std::printf("%-40s %10zu P=%u E=%02X march %10zu coded %10llu | trial %7.2f pass %8.2f model %6.2f code %7.2f total %8.2f ms\n",
                argv[i], data.size(), p, escape, stream.bytes.size(), static_cast<unsigned long long>(coded.n),
                Ms(t0, t1), Ms(t1, t2), Ms(t2, t3), Ms(t3, t4), Ms(t0, t4));
  }
  return 0;
}
