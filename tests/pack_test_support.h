// Helpers of the packer tests: in-memory sources and sinks and the two stages run on byte
// vectors. What the packer writes reads back through reference_decoder.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pack/context_model.h"
#include "pack/first_pass.h"
#include "pack/stream_writer.h"
#include "generators.h"

namespace mekzo::test {

struct VectorSource {
  std::span<const std::uint8_t> data;
  std::size_t at = 0;
  std::size_t piece = SIZE_MAX;  // the most one read delivers
  std::int64_t Read(std::span<std::uint8_t> buffer) {
    const std::size_t n = std::min({buffer.size(), data.size() - at, piece});
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), n, buffer.begin());
    at += n;
    return static_cast<std::int64_t>(n);
  }
};

struct VectorSink {
  Bytes bytes;
  std::vector<std::size_t> blocks;  // the size of every write
  bool Write(std::span<const std::uint8_t> data) {
    bytes.insert(bytes.end(), data.begin(), data.end());
    blocks.push_back(data.size());
    return true;
  }
};

struct Parameters {
  std::uint8_t escape;
  unsigned min_match;
};

// The parameters PackFile chooses for a file of these bytes (not empty).
inline Parameters ChooseParameters(std::span<const std::uint8_t> data) {
  const std::size_t n = std::min(data.size(), kSampleSize);
  std::vector<std::uint8_t> sample(n + kDataPadding, 0);
  std::copy_n(data.begin(), n, sample.begin());
  auto work = std::make_unique<TrialWork>();
  const std::uint16_t e = EstimateMinMatchLength(*work, sample, n);
  return {LeastFrequentByte(std::span<const std::uint8_t>(sample.data(), n)),
          static_cast<unsigned>(MinMatchLengthFor(e, static_cast<std::int64_t>(data.size())))};
}

inline Bytes March(std::span<const std::uint8_t> data, std::uint8_t escape, unsigned min_match,
                   std::uint32_t* checksum = nullptr, std::size_t piece = SIZE_MAX) {
  auto work = std::make_unique<FirstPassWork>();
  VectorSource source{data, 0, piece};
  VectorSink sink;
  const MarchResult r = MarchFile(*work, source, sink, escape, min_match);
  if (checksum) *checksum = r.checksum;
  return sink.bytes;
}

// Statistics, classes and tables of a MarchedStream, fed in pieces of `piece` bytes.
inline void ModelStream(ContextModel& m, std::span<const std::uint8_t> stream, std::uint8_t escape,
                        std::size_t piece = 65536) {
  ResetContextModel(m, escape);
  StatisticsPass pass;
  for (std::size_t at = 0; at < stream.size(); at += piece)
    pass.Feed(m, stream.subspan(at, std::min(piece, stream.size() - at)));
  pass.Finish(m);
  ClassifyContexts(m, [] {});
}

inline Bytes Code(std::span<const std::uint8_t> stream, std::uint8_t escape, unsigned min_match,
                  std::vector<std::size_t>* blocks = nullptr) {
  auto m = std::make_unique<ContextModel>();
  ModelStream(*m, stream, escape);
  auto work = std::make_unique<StreamWork>();
  VectorSource source{stream};
  VectorSink sink;
  const StreamResult r = WriteStream(*m, min_match, source, sink, stream.size(), *work);
  if (r.status != StreamStatus::kOk) return {};
  if (blocks) *blocks = sink.blocks;
  return sink.bytes;
}

}  // namespace mekzo::test
