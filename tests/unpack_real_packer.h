// The packer's own core run in memory over a byte vector: the sample analyses, the first
// pass, the statistics and classes and the coded stream, as the pack driver runs them.
// The unpacker's tests and benchmark use it for the streams that the packer writes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "pack/context_model.h"
#include "pack/first_pass.h"
#include "pack/stream_writer.h"

namespace mekzo::test {

struct PackerStream {
  bool ok = false;
  std::vector<std::uint8_t> bytes;  // the coded stream
  unsigned min_match = 0;
  std::uint8_t escape = 0;
  std::uint32_t checksum = 0;
};

namespace packer_detail {
struct MemSource {
  std::span<const std::uint8_t> data;
  std::int64_t Read(std::span<std::uint8_t> buffer) {
    const std::size_t n = std::min(buffer.size(), data.size());
    std::copy_n(data.begin(), n, buffer.begin());
    data = data.subspan(n);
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
}  // namespace packer_detail

// The coded stream of `data` (at least one byte).
inline PackerStream PackWithPackerCore(std::span<const std::uint8_t> data) {
  using namespace packer_detail;
  PackerStream r;
  const std::size_t n = std::min(data.size(), kSampleSize);
  std::vector<std::uint8_t> sample(n + kDataPadding, 0);
  std::copy_n(data.begin(), n, sample.begin());
  auto trial = std::make_unique<TrialWork>();
  r.escape = LeastFrequentByte(std::span<const std::uint8_t>(sample.data(), n));
  const std::uint16_t estimate = EstimateMinMatchLength(*trial, sample, n);
  r.min_match = static_cast<unsigned>(MinMatchLengthFor(estimate, static_cast<std::int64_t>(data.size())));
  auto first_pass = std::make_unique<FirstPassWork>();
  MemSource source{data};
  MemSink marched;
  const MarchResult march = MarchFile(*first_pass, source, marched, r.escape, r.min_match);
  if (march.status != MarchStatus::kOk) return r;
  r.checksum = march.checksum;
  auto model = std::make_unique<ContextModel>();
  ResetContextModel(*model, r.escape);
  StatisticsPass pass;
  pass.Feed(*model, marched.bytes);
  pass.Finish(*model);
  FinishStatistics(*model);
  SelectClasses(*model, 0);
  SelectClasses(*model, 1);
  SelectClasses(*model, 0);
  PrepareTables(*model);
  auto work = std::make_unique<StreamWork>();
  MemSource stream{marched.bytes};
  MemSink coded;
  const StreamResult written = WriteStream(*model, r.min_match, stream, coded, marched.bytes.size(), *work);
  r.ok = written.status == StreamStatus::kOk;
  r.bytes = std::move(coded.bytes);
  return r;
}

}  // namespace mekzo::test
