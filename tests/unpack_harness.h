// Runs the unpacker's decoding core on a byte vector: a source that hands the data out
// in pieces of a chosen size, a sink that keeps every flush.
#pragma once

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "unpack/decode_marched.h"
#include "reference_decoder.h"

namespace mekzo::test {

struct PieceSource {
  std::span<const std::uint8_t> data;
  std::size_t piece = 0;  // 0: all at once
  std::span<const std::uint8_t> Next() {
    const std::size_t n = piece == 0 ? data.size() : std::min(piece, data.size());
    const auto out = data.first(n);
    data = data.subspan(n);
    return out;
  }
};

struct KeepSink {
  std::vector<std::uint8_t> output;
  std::vector<std::size_t> flushes;
  bool Write(std::span<const std::uint8_t> bytes) {
    output.insert(output.end(), bytes.begin(), bytes.end());
    flushes.push_back(bytes.size());
    return true;
  }
};

struct Decoding {
  // Left uninitialised, as the unpacker's work area is.
  std::unique_ptr<CodingTables> tables{new CodingTables};
  std::unique_ptr<OutputWindow> window{new OutputWindow};
};

// How a decode chooses whether literals pair: by the record's size, or always, or never.
inline constexpr std::uint32_t kPairBySize = kPairLiteralsFrom;
inline constexpr std::uint32_t kPairAlways = 0;
inline constexpr std::uint32_t kPairNever = 0xFFFFFFFF;

// The same result as ReferenceDecode: the flushes during decoding, then the rest of
// the block.
inline test::DecodeResult FastDecode(Decoding& d, std::span<const std::uint8_t> data,
                                    std::uint32_t size, std::size_t piece = 0,
                                    std::uint32_t pair_from = kPairBySize) {
  PieceSource source{data, piece};
  KeepSink sink;
  ResetOutputWindow(*d.window);
  test::DecodeResult r;
  r.status = DecodeMarched(source, sink, *d.tables, *d.window, size, pair_from);
  r.output = std::move(sink.output);
  r.flushes = std::move(sink.flushes);
  const std::uint8_t* block = OutputBlock(*d.window);
  if (r.status == DecodeStatus::kOk) r.output.insert(r.output.end(), block, block + d.window->fill);
  return r;
}

inline test::DecodeResult FastDecode(std::span<const std::uint8_t> data, std::uint32_t size,
                                    std::size_t piece = 0, std::uint32_t pair_from = kPairBySize) {
  Decoding d;
  return FastDecode(d, data, size, piece, pair_from);
}

}  // namespace mekzo::test
