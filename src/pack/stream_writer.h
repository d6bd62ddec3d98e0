// The coded stream of a Marched record: a table header that tells how every context sends
// its symbols (and the code lengths of the contexts with a code), then the MarchedStream
// item by item, each symbol coded in its context.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "pack/bit_writer.h"
#include "pack/context_model.h"

namespace mekzo {

// The most bits a table header can take: the classes, the escape symbols, 32 lengths of
// the LengthAlphabet and a length of up to 15 bits for every symbol of every context, and
// the shortest match.
inline constexpr std::size_t kHeaderBitsBound =
    1 + 4 * 3 + kContextCount * 7 + (1 + 8 + 256 * 17 + 1) + (5 + 32 * 4 + kContextCount * 256 * 15) + 3;

// The table header as written once, to be written again bit for bit.
class HeaderBits {
 public:
  void Clear() {
    acc_ = 0;
    pending_ = 0;
    used_ = 0;
  }
  void WriteBits(std::uint32_t v, unsigned n) {
    acc_ = acc_ << n | v;
    pending_ += n;
    if (pending_ >= 32) {
      pending_ -= 32;
      words_[used_++] = static_cast<std::uint32_t>(acc_ >> pending_);
    }
  }
  std::uint64_t BitsWritten() const { return std::uint64_t{32} * used_ + pending_; }
  template <class Writer>
  void Replay(Writer& bw) const {
    for (std::size_t k = 0; k < used_; ++k) bw.WriteBits(words_[k], 32);
    if (pending_ != 0) bw.WriteBits(static_cast<std::uint32_t>(acc_ & ((std::uint64_t{1} << pending_) - 1)), pending_);
  }

 private:
  std::uint64_t acc_ = 0;  // the low pending_ bits are not in words_ yet
  unsigned pending_ = 0;
  std::size_t used_ = 0;
  std::array<std::uint32_t, kHeaderBitsBound / 32 + 1> words_;
};

struct StreamWork {
  std::array<CodeTable, kContextCount> own;  // the code of every context of class own
  CodeTable raw;                             // 8 raw bits per symbol
  std::array<const CodeEntry*, kContextCount> table;
  std::array<std::uint8_t, 65536 + 8> in;
  // The header that PredictCodedLength built, with the tables above, for the model at
  // `header_model` as its PrepareTables numbered `header_serial` left it, and for
  // `header_min_match`; the WriteStream that follows sends it as it is.
  HeaderBits header;
  const void* header_model = nullptr;
  std::uint64_t header_serial = 0;
  unsigned header_min_match = 0;
};

enum class StreamStatus { kOk, kReadFailed, kWriteFailed, kBadTables };

struct StreamResult {
  StreamStatus status = StreamStatus::kOk;
  std::uint64_t bytes_written = 0;
};

// The code lengths of the ClassCode and of the LengthAlphabet: a lone symbol gets length
// 1, which the unpacker reads as the single bit 1; with `limit`, counts are halved
// (rounding up) until no length is above it.
void SmallAlphabetLengths(std::span<const std::uint32_t, 256> counts, unsigned limit,
                          std::span<std::uint8_t, 256> lengths);

namespace stream_detail {

template <class Writer>
inline void Put(Writer& bw, const CodeEntry& e) {
  bw.WriteBits(e.value, e.length);
}

// Whether the table header sends the code length of symbol s of own context c: byte
// contexts and the shared context leave out the symbols whose own byte context is absent.
inline bool LengthIsSent(const std::array<std::uint8_t, kContextCount>& classes, int c, unsigned s) {
  return !((c < 256 || c == kSharedContext) && classes[s] == kClassAbsent);
}

template <class Writer>
bool WriteHeader(const ContextModel& m, unsigned min_match, StreamWork& w, Writer& bw) {
  std::array<std::uint8_t, kContextCount> classes = m.classes;
  const bool any_own = std::find(classes.begin(), classes.end(), kClassOwn) != classes.end();
  if (!any_own) classes.fill(kClassRaw);

  // Classes.
  bw.WriteBits(any_own ? 0 : 1, 1);
  if (any_own) {
    std::array<std::uint32_t, 256> counts{};
    for (std::uint8_t c : classes) ++counts[c];
    CodeLengths lengths;
    SmallAlphabetLengths(counts, 7, lengths);
    for (unsigned v = 0; v < 4; ++v) bw.WriteBits(lengths[v], 3);
    CodeTable class_code;
    if (!CodeTableFromLengths(lengths, class_code)) return false;
    for (std::uint8_t c : classes) Put(bw, class_code[c]);
  }

  // Code tables of the own contexts.
  for (int c = 0; c < kContextCount; ++c) {
    if (classes[c] != kClassOwn) continue;
    if (!CodeTableFromLengths(m.own_lengths[c], w.own[c])) return false;
    for (unsigned s = 0; s < 256; ++s)
      if (!LengthIsSent(classes, c, s) && w.own[c][s].length != 0) return false;
  }

  // Escape symbols: the shared context's is everyone's, then the exceptions.
  const std::uint8_t default_escape = m.escape_symbols[kSharedContext];
  bw.WriteBits(1, 1);
  bw.WriteBits(default_escape, 8);
  for (unsigned i = 0; i < 256; ++i) {
    if (classes[i] == kClassAbsent || m.escape_symbols[i] == default_escape) continue;
    bw.WriteBits(1, 1);
    bw.WriteBits(m.escape_symbols[i], 8);
    bw.WriteBits(i, 8);
  }
  bw.WriteBits(0, 1);

  // Code lengths, themselves sent with the LengthAlphabet.
  if (any_own) {
    std::array<std::uint32_t, 256> counts{};
    for (int c = 0; c < kContextCount; ++c) {
      if (classes[c] != kClassOwn) continue;
      for (unsigned s = 0; s < 256; ++s)
        if (LengthIsSent(classes, c, s)) ++counts[w.own[c][s].length];
    }
    CodeLengths lengths;
    SmallAlphabetLengths(counts, 15, lengths);
    unsigned k = 0;
    for (unsigned v = 0; v < 256; ++v)
      if (lengths[v] != 0) k = v;
    if (k > 31) return false;
    bw.WriteBits(k, 5);
    for (unsigned v = 0; v <= k; ++v) bw.WriteBits(lengths[v], 4);
    CodeTable alphabet;
    if (!CodeTableFromLengths(lengths, alphabet)) return false;
    for (int c = 0; c < kContextCount; ++c) {
      if (classes[c] != kClassOwn) continue;
      for (unsigned s = 0; s < 256; ++s)
        if (LengthIsSent(classes, c, s)) Put(bw, alphabet[w.own[c][s].length]);
    }
  }

  for (unsigned s = 0; s < 256; ++s) w.raw[s] = {8, static_cast<std::uint8_t>(s)};
  for (int c = 0; c < kContextCount; ++c) {
    if (classes[c] == kClassOwn) {
      w.table[c] = w.own[c].data();
    } else if (classes[c] == kClassShared) {
      w.table[c] = w.own[kSharedContext].data();
    } else {
      w.table[c] = w.raw.data();
    }
  }
  bw.WriteBits(min_match - 2, 3);
  return true;
}

}  // namespace stream_detail

// The length in bytes of the coded stream that WriteStream writes for this model, worked
// out from the counts and the code lengths without the stream itself; nullopt when some
// context reached the limit at which only new symbols count (then only writing tells).
// Builds the code tables and the table header in `w` as WriteStream does; a WriteStream
// that follows for the same tables and shortest match takes them from there.
std::optional<std::uint64_t> PredictCodedLength(const ContextModel& m, unsigned min_match, StreamWork& w);

// Writes the whole coded stream of a MarchedStream of `stream_length` (>= 1) bytes, read
// from `source` (std::int64_t Read(std::span<std::uint8_t>), -1 on a failure), through
// the sink in blocks of 4096 bytes. The model has been through PrepareTables.
template <class Source, class Sink>
StreamResult WriteStream(const ContextModel& m, unsigned min_match, Source& source, Sink& sink,
                         std::uint64_t stream_length, StreamWork& w) {
  StreamResult result;
  BitWriter<Sink> bw(sink);
  if (w.header_model == &m && w.header_serial == m.tables_serial && w.header_min_match == min_match) {
    w.header.Replay(bw);
  } else if (!stream_detail::WriteHeader(m, min_match, w, bw)) {
    result.status = StreamStatus::kBadTables;
    return result;
  }
  w.header_model = nullptr;

  std::uint8_t* const in = w.in.data();
  const std::size_t capacity = w.in.size() - 8;
  std::uint64_t unread = stream_length;
  std::size_t avail = 0;
  std::size_t at = 0;
  bool read_failed = false;
  // Keeps at least 5 bytes (one whole item) ahead of `at` while the source has them.
  auto refill = [&]() {
    const std::size_t left = avail - at;
    std::memmove(in, in + at, left);
    at = 0;
    avail = left;
    while (unread != 0 && avail < capacity) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity - avail, unread));
      const std::int64_t n = source.Read(std::span<std::uint8_t>(in + avail, want));
      if (n <= 0) {
        read_failed = true;
        unread = 0;
        break;
      }
      avail += static_cast<std::size_t>(n);
      unread -= static_cast<std::uint64_t>(n);
    }
  };

  refill();
  if (avail == 0) {
    result.status = StreamStatus::kReadFailed;
    return result;
  }
  const std::uint8_t escape = m.escape_byte;
  const std::uint8_t* const esc = m.escape_symbols.data();
  const CodeEntry* const* const table = w.table.data();
  const CodeEntry* const lengths = table[kLengthContext];
  const CodeEntry* const distances = table[kDistanceContext];
  std::uint8_t c = in[at++];
  bw.WriteBits(c, 8);
  for (;;) {
    if (avail - at < 5) {
      if (unread != 0) refill();
      if (at == avail) break;
    }
    const std::uint8_t x = in[at];
    if (x == escape && avail - at >= 2 && in[at + 1] != 0) {
      if (avail - at < 5) {
        read_failed = true;  // a cut item: the stream is not what the first pass wrote
        break;
      }
      stream_detail::Put(bw, table[c][esc[c]]);
      stream_detail::Put(bw, lengths[in[at + 1]]);
      stream_detail::Put(bw, distances[in[at + 2]]);
      stream_detail::Put(bw, lengths[in[at + 3]]);
      c = in[at + 4];
      at += 5;
      continue;
    }
    // A literal, plain or escaped: x itself in context c, and when it equals c's escape
    // symbol a 0 in the length context tells it from a match.
    stream_detail::Put(bw, table[c][x]);
    const bool is_escape = x == esc[c];
    c = x;
    at += x == escape ? 2 : 1;
    if (is_escape) stream_detail::Put(bw, lengths[0]);
  }
  if (at > avail) read_failed = true;
  const bool written = bw.Finish();
  result.bytes_written = bw.BytesCompleted();
  if (read_failed) {
    result.status = StreamStatus::kReadFailed;
  } else if (!written) {
    result.status = StreamStatus::kWriteFailed;
  }
  return result;
}

}  // namespace mekzo
