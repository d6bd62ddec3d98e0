// Helpers of the packer tests: in-memory sources and sinks, the two stages run on byte
// vectors, and a small decoder of the coded stream written from the format alone, so that
// every stream the packer writes can be read back without the unpacker.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pack/context_model.h"
#include "pack/first_pass.h"
#include "pack/stream_writer.h"

namespace mekzo::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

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

// ------------------------------------------------------------------ decoding
// Reads a coded stream back into the file it stands for, following the format as the
// unpacker must: it is deliberately plain and shares nothing with the writer but the
// decode table builder. nullopt when the stream does not describe `size` bytes.
class Decoder {
 public:
  explicit Decoder(std::span<const std::uint8_t> data) : data_(data) {}

  std::optional<Bytes> Decode(std::size_t size) {
    std::array<int, kContextCount> cls{};
    const bool all_raw = Bit() != 0;
    if (all_raw) {
      cls.fill(kClassRaw);
    } else {
      CodeLengths lengths{};
      for (int v = 0; v < 4; ++v) lengths[v] = static_cast<std::uint8_t>(Bits(3));
      if (!Build(lengths, class_table_)) return std::nullopt;
      for (int c = 0; c < kContextCount; ++c) cls[c] = Symbol(class_table_);
    }
    std::array<int, 256> esc{};
    if (!Bit()) return std::nullopt;  // the escape flag is always 1
    esc.fill(static_cast<int>(Bits(8)));
    while (Bit()) {
      const int e = static_cast<int>(Bits(8));
      esc[Bits(8)] = e;
    }
    std::vector<std::vector<std::uint8_t>> tables(kContextCount);
    if (!all_raw) {
      const unsigned n = Bits(5);
      CodeLengths alphabet{};
      for (unsigned v = 0; v <= n; ++v) alphabet[v] = static_cast<std::uint8_t>(Bits(4));
      if (!Build(alphabet, alphabet_table_)) return std::nullopt;
      for (int c = 0; c < kContextCount; ++c) {
        if (cls[c] != kClassOwn) continue;
        CodeLengths lengths{};
        for (int s = 0; s < 256; ++s) {
          if ((c < 256 || c == kSharedContext) && cls[s] == kClassAbsent) continue;
          lengths[s] = static_cast<std::uint8_t>(Symbol(alphabet_table_));
        }
        if (!Build(lengths, tables[c])) return std::nullopt;
      }
    }
    std::array<const std::vector<std::uint8_t>*, 258> use{};
    for (int c = 0; c < 258; ++c) {
      if (cls[c] == kClassOwn) use[c] = &tables[c];
      if (cls[c] == kClassShared) {
        if (cls[kSharedContext] != kClassOwn) return std::nullopt;
        use[c] = &tables[kSharedContext];
      }
    }
    auto decode = [&](int c) { return use[c] ? Symbol(*use[c]) : static_cast<int>(Bits(8)); };
    const unsigned bias = Bits(3) + 1;
    Bytes out;
    int context = static_cast<int>(Bits(8));
    out.push_back(static_cast<std::uint8_t>(context));
    while (out.size() < size && !failed_) {
      const int s = decode(context);
      if (s != esc[context]) {
        out.push_back(static_cast<std::uint8_t>(s));
        context = s;
        continue;
      }
      const int t = decode(kLengthContext);
      if (t == 0) {
        out.push_back(static_cast<std::uint8_t>(s));
        context = s;
        continue;
      }
      const int lo = decode(kDistanceContext);
      const int hi = decode(kLengthContext);
      const std::size_t distance = static_cast<std::size_t>(hi * 256 + lo);
      const std::size_t length = static_cast<std::size_t>(t) + bias;
      if (distance == 0 || distance > out.size() || out.size() + length > size) return std::nullopt;
      for (std::size_t k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
      context = out.back();
    }
    if (failed_ || out.size() != size) return std::nullopt;
    return out;
  }

  std::size_t BytesRead() const { return at_; }

 private:
  bool Build(const CodeLengths& lengths, std::vector<std::uint8_t>& table) {
    DecodeTableBuffer buffer;
    const std::size_t n = BuildDecodeTable(lengths, buffer);
    if (n == 0) return false;
    table.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    return true;
  }

  unsigned Bit() {
    if (left_ == 0) {
      if (at_ >= data_.size()) {
        failed_ = true;
        return 0;
      }
      byte_ = data_[at_++];
      left_ = 8;
    }
    --left_;
    return (byte_ >> left_) & 1;
  }

  unsigned Bits(unsigned n) {
    unsigned v = 0;
    for (unsigned k = 0; k < n; ++k) v = v * 2 + Bit();
    return v;
  }

  // Walks the table one length at a time; a code value beyond the table is a failure.
  int Symbol(const std::vector<std::uint8_t>& table) {
    unsigned value = 0;
    unsigned available = 1;
    std::size_t at = 0;
    for (;;) {
      if (at >= table.size() || failed_) {
        failed_ = true;
        return 0;
      }
      const unsigned n = table[at];
      if (n > available || at + 1 + n > table.size()) {
        failed_ = true;
        return 0;
      }
      if (value >= available - n) return table[at + 1 + (value - (available - n))];
      value = value * 2 + Bit();
      available = 2 * (available - n);
      at += 1 + n;
    }
  }

  std::span<const std::uint8_t> data_;
  std::size_t at_ = 0;
  unsigned left_ = 0;
  unsigned byte_ = 0;
  bool failed_ = false;
  std::vector<std::uint8_t> class_table_;
  std::vector<std::uint8_t> alphabet_table_;
};

inline std::optional<Bytes> DecodeCoded(std::span<const std::uint8_t> coded, std::size_t size) {
  return Decoder(coded).Decode(size);
}

}  // namespace mekzo::test
