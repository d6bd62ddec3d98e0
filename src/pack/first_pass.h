// The first stage of the packer: repeated strings become back-references into the last
// 8191 bytes, introduced by a per-file EscapeByte. Also the two sample analyses that
// choose the pass's EscapeByte and MinMatchLength.
//
// MarchedStream items: a literal b (b is not the EscapeByte); an escaped literal
// (EscapeByte, 0) for one byte of the EscapeByte's value; a match token (EscapeByte, c,
// dlo, dhi, t) for L = c + MinMatchLength - 1 bytes copied from D = dlo + 256 * dhi back,
// t being the last byte copied. The first byte of the stream is the file's first byte,
// plain even when it equals the EscapeByte.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "format/checksum.h"
#include "pack/match_finder.h"

namespace mekzo {

inline constexpr std::size_t kSampleSize = 64000;
inline constexpr std::size_t kWindowSize = 17000;
inline constexpr std::size_t kMarchBlock = 8192;  // the pass writes its stream in such blocks
inline constexpr unsigned kTrialMaxLength = 257;
inline constexpr unsigned kTrialShortest = 3;
// The trial looks for matches of this length or more in the prefix chains first.
inline constexpr unsigned kTrialPrefix = 6;
inline constexpr unsigned kTrialHashBits = 13;  // 64000 positions, 8191 within reach

// The value that occurs least often, the smallest among equally rare ones; 0 when empty.
std::uint8_t LeastFrequentByte(std::span<const std::uint8_t> sample);

// One match of a parse: `length` bytes at `position` copied from `distance` back.
struct TrialMatch {
  std::uint16_t position;
  std::uint16_t length;
  std::uint16_t distance;
};

// The trial takes the longest, nearest match of at most 257 bytes at each step, as the
// first pass does with a shortest match of 3, and both file every position: for a file
// that is the sample whole, the trial's parse is the pass's unless the pass filed a
// position under a hash that took a byte not yet read as 0 (ParseIsMarch tells). The
// trial keeps its parse for that.
inline constexpr std::size_t kMostTrialMatches = kSampleSize / kTrialShortest + 1;

// Work tables of the trial run. The sample buffer must have kDataPadding zero bytes behind
// the sample: the hash of the last positions takes bytes beyond the sample as 0.
struct TrialWork {
  TrialChainTables chain;
  PrefixChains prefix;
  std::array<std::uint16_t, 256> histogram;  // counter i: matches of length i + 3
  std::array<TrialMatch, kMostTrialMatches> matches;
  std::size_t match_count = 0;
};

// A trial of the match search over the sample (at least 1 byte), turned into an estimate
// of 256..22101: about 256 * (1 + 2/3 * the average match length).
std::uint16_t EstimateMinMatchLength(TrialWork& work, std::span<const std::uint8_t> padded_sample,
                                     std::size_t n);

// MinMatchLength (3..6) from the estimate and the file's size.
int MinMatchLengthFor(std::uint16_t estimate, std::int64_t file_size);

// A parse of a whole file: its matches in order; every other position is a literal.
using Parse = std::span<const TrialMatch>;

// True when `parse`, the longest, nearest match of at least min_match bytes at each step
// over all earlier positions in reach, is the parse MarchFile makes of a file of `data`
// alone. The pass reads a file longer than its window in slides; a match that ends two
// bytes before a full window's end has its last position filed with the byte behind the
// window taken as 0, and when the true byte gives another hash, that position is missing
// from its chain and the parses may part. The slides fall where they do in the pass, so
// following them over the parse finds every such position.
bool ParseIsMarch(Parse parse, std::span<const std::uint8_t> data, unsigned min_match);

enum class MarchStatus { kOk, kReadFailed, kWriteFailed };

struct MarchResult {
  MarchStatus status = MarchStatus::kOk;
  std::uint32_t checksum = 0;
  std::uint64_t bytes_read = 0;
  std::uint64_t stream_length = 0;
};

// A position filed under a hash that took a byte not yet read as 0, whose true hash turned
// out different once the byte was read: the chain of its true hash does not hold it.
inline constexpr unsigned kMaxMisfiled = 4;

struct FirstPassWork {
  ChainTables chain;
  PrefixChains prefix;
  // The window: the 8191 bytes before the current position are the history. Bytes behind
  // the data held are kept 0.
  alignas(64) std::array<std::uint8_t, kWindowSize + kDataPadding> window;
  std::array<std::uint8_t, kMarchBlock + 8> out;
  std::array<std::uint32_t, kMaxMisfiled> misfiled;
  std::array<TrialMatch, kMostTrialMatches> parse;  // ParseWithTrial's matches
  unsigned misfiled_count = 0;
  std::uint64_t literal_walks = 0;  // searches that had to walk the chain of three bytes
};

namespace march_detail {

template <class Source>
bool Fill(Source& source, std::uint8_t* at, std::size_t want, std::size_t& got, Checksum32& sum) {
  got = 0;
  while (got < want) {
    const std::int64_t n = source.Read(std::span<std::uint8_t>(at + got, want - got));
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  AddToChecksum(sum, std::span<const std::uint8_t>(at, got));
  return true;
}

// Adds a misfiled position to the work's list; false when the list is full.
inline bool KeepMisfiled(FirstPassWork& work, std::uint32_t pos) {
  if (work.misfiled_count == kMaxMisfiled) return false;
  work.misfiled[work.misfiled_count++] = pos;
  return true;
}

// Drops the misfiled positions out of reach of pos; true when one within reach agrees with
// the bytes at `at` (file position pos) on min_match bytes: the chain of three bytes
// misses it, and only a walk of that chain tells whether the pass finds it all the same.
inline bool MisfiledAgrees(FirstPassWork& work, const std::uint8_t* window, std::uint32_t base,
                           const std::uint8_t* at, std::uint32_t pos, unsigned maxlen, unsigned min_match) {
  bool agrees = false;
  unsigned keep = 0;
  for (unsigned k = 0; k < work.misfiled_count; ++k) {
    const std::uint32_t z = work.misfiled[k];
    if (pos - z > kMaxDistance) continue;
    work.misfiled[keep++] = z;
    if (maxlen >= min_match && std::memcmp(window + (z - base), at, min_match) == 0) agrees = true;
  }
  work.misfiled_count = keep;
  return agrees;
}

// A position filed with the byte behind a full window taken as 0, held until the next
// slide shows whether its true hash is another one.
struct Provisional {
  bool held = false;
  std::uint32_t pos = 0;
  unsigned hash = 0;
};

// After a match whose last byte is window[last], at file position last_pos: in a full
// window, the hash of that position takes the byte behind the window as 0.
inline void NoteMatchEnd(Provisional& provisional, const std::uint8_t* window, std::size_t last, std::size_t end,
                         std::uint32_t last_pos) {
  if (last + 2 >= end && end == kWindowSize) {
    provisional.held = true;
    provisional.pos = last_pos;
    provisional.hash = HashIndex(window[last], window[last + 1], 0);
  }
}

// The window's first fill, from file position 0; false when the read failed.
template <class Source>
bool FirstFill(Source& source, std::uint8_t* window, std::size_t& end, Checksum32& sum, MarchResult& result) {
  if (!Fill(source, window, kWindowSize, end, sum)) return false;
  result.bytes_read = end;
  std::memset(window + end, 0, kDataPadding);
  return true;
}

// Readies the work area for a pass over a new file (chains empty, no misfiled position)
// and reads the window's first fill; false when that read failed, which `result` says.
template <class Source>
bool StartPass(FirstPassWork& work, Source& source, unsigned min_match, std::size_t& end, Checksum32& sum,
               MarchResult& result) {
  work.chain.Reset();
  if (min_match > 3) work.prefix.Reset(min_match);
  work.misfiled_count = 0;
  work.literal_walks = 0;
  end = 0;
  if (FirstFill(source, work.window.data(), end, sum, result)) return true;
  result.status = MarchStatus::kReadFailed;
  return false;
}

enum class SlideOutcome { kSlid, kMisfiled, kReadFailed };

// Slides the window (window[0] is file position base, its data ends at end): keeps the
// 8191 bytes before p, fills it again, and tells whether the provisional position turned
// out filed under a hash other than its own.
template <class Source>
SlideOutcome Slide(Source& source, std::uint8_t* window, std::size_t& p, std::size_t& end, std::uint32_t& base,
                   Checksum32& sum, MarchResult& result, Provisional& provisional) {
  const std::size_t s = p - kMaxDistance;
  std::memmove(window, window + s, end - s);
  end -= s;
  p = kMaxDistance;
  base += static_cast<std::uint32_t>(s);
  std::size_t got = 0;
  if (!Fill(source, window + end, kWindowSize - end, got, sum)) return SlideOutcome::kReadFailed;
  end += got;
  result.bytes_read += got;
  std::memset(window + end, 0, kDataPadding);
  if (!provisional.held) return SlideOutcome::kSlid;
  provisional.held = false;
  const std::size_t at = provisional.pos - base;
  if (at + 2 < end && HashIndex(window[at], window[at + 1], window[at + 2]) != provisional.hash)
    return SlideOutcome::kMisfiled;
  return SlideOutcome::kSlid;
}

enum class EdgeStep { kSearch, kSlid, kReadFailed };

// The step where at most maxlen bytes are left in the window (r of them): when the file
// ends there, the longest match shrinks to the rest and the search goes on (kSearch);
// otherwise the window slides (kSlid), and a position it finds misfiled becomes the
// latest one and goes into the list while `keeping`, which turns false once the list is
// full. kReadFailed, with `result` saying so, when the slide's read fails.
template <class Source>
EdgeStep AtWindowEnd(Source& source, FirstPassWork& work, std::size_t r, std::size_t& p, std::size_t& end,
                     std::uint32_t& base, unsigned& maxlen, Checksum32& sum, MarchResult& result,
                     Provisional& provisional, bool& any_misfiled, std::uint32_t& latest_misfiled, bool& keeping) {
  if (end < kWindowSize) {
    maxlen = static_cast<unsigned>(r);  // the rest of the file is in the window
    return EdgeStep::kSearch;
  }
  const SlideOutcome slid = Slide(source, work.window.data(), p, end, base, sum, result, provisional);
  if (slid == SlideOutcome::kReadFailed) {
    result.status = MarchStatus::kReadFailed;
    return EdgeStep::kReadFailed;
  }
  if (slid == SlideOutcome::kMisfiled) {
    any_misfiled = true;
    latest_misfiled = provisional.pos;
    // One such position per slide, gone from reach before the next slide: the list
    // never fills. Should it, the chain of three bytes serves alone from here on.
    if (keeping && !KeepMisfiled(work, provisional.pos)) keeping = false;
  }
  return EdgeStep::kSlid;
}

// Appends a match token for `length` bytes from `distance` back whose last byte is `last`.
inline void PutMatch(std::uint8_t* out, std::size_t& out_n, std::uint8_t escape, unsigned length, unsigned min_match,
                     unsigned distance, std::uint8_t last) {
  out[out_n] = escape;
  out[out_n + 1] = static_cast<std::uint8_t>(length - min_match + 1);
  out[out_n + 2] = static_cast<std::uint8_t>(distance);
  out[out_n + 3] = static_cast<std::uint8_t>(distance >> 8);
  out[out_n + 4] = last;
  out_n += 5;
}

// Appends the literal at file position `pos`: the EscapeByte is escaped, except as the
// first byte of the file.
inline void PutLiteral(std::uint8_t* out, std::size_t& out_n, std::uint8_t escape, std::uint8_t b, std::size_t pos) {
  out[out_n++] = b;
  if (b == escape && pos != 0) out[out_n++] = 0;
}

// A block goes out when a byte arrives behind a full one, so the last block is never empty.
template <class Sink>
bool FlushFull(Sink& sink, std::uint8_t* out, std::size_t& out_n, MarchResult& result) {
  if (out_n <= kMarchBlock) return true;
  if (!sink.Write(std::span<const std::uint8_t>(out, kMarchBlock))) return false;
  result.stream_length += kMarchBlock;
  out_n -= kMarchBlock;
  std::memcpy(out, out + kMarchBlock, out_n);
  return true;
}

// The end of every way of writing the first pass: the stream's last, partial block, and
// the checksum of everything read.
template <class Sink>
MarchResult EndMarch(MarchResult result, Sink& sink, const std::uint8_t* out, std::size_t out_n,
                     const Checksum32& sum) {
  if (!sink.Write(std::span<const std::uint8_t>(out, out_n))) {
    result.status = MarchStatus::kWriteFailed;
    return result;
  }
  result.stream_length += out_n;
  result.checksum = FinishChecksum(sum);
  return result;
}

}  // namespace march_detail

// Reads the whole source (non-empty) once and writes its MarchedStream to the sink in
// blocks of 8192 bytes (the last one shorter), returning the checksum of every byte read.
// Source: std::int64_t Read(std::span<std::uint8_t>) giving fewer bytes only at the end,
// -1 on a failure. Sink: bool Write(std::span<const std::uint8_t>).
template <class Source, class Sink>
MarchResult MarchFile(FirstPassWork& work, Source& source, Sink& sink, std::uint8_t escape,
                      unsigned min_match) {
  MarchResult result;
  Checksum32 sum;
  std::size_t end;
  if (!march_detail::StartPass(work, source, min_match, end, sum, result)) return result;
  ChainTables& chain = work.chain;
  // The chain of three bytes is the pass's own; with a shortest match of 4 or more, the
  // search walks the prefix chains instead, which give the same match (see below).
  bool use_prefix = min_match > 3;
  PrefixChains& prefix = work.prefix;
  std::uint8_t* const window = work.window.data();
  std::uint8_t* const out = work.out.data();
  std::size_t out_n = 0;
  unsigned maxlen = min_match + 254;
  std::uint32_t base = 0;      // file position of window[0]
  std::size_t p = 0;
  std::uint32_t inserted = 0;  // positions below this are in the prefix chains
  Match last_match;            // the match at `inserted`, when the search there found one
  march_detail::Provisional provisional;
  bool any_misfiled = false;   // the latest position filed under a hash other than its own
  std::uint32_t latest_misfiled = 0;

  while (p != end) {
    const std::size_t r = end - p;
    if (r <= maxlen) {
      const march_detail::EdgeStep step = march_detail::AtWindowEnd(
          source, work, r, p, end, base, maxlen, sum, result, provisional, any_misfiled, latest_misfiled, use_prefix);
      if (step == march_detail::EdgeStep::kReadFailed) return result;
      if (step == march_detail::EdgeStep::kSlid) continue;
    }
    const std::uint32_t pos = base + static_cast<std::uint32_t>(p);
    const std::uint8_t* const at = window + p;
    const unsigned d = chain.File(at, pos);
    Match m;
    if (!use_prefix) {
      m = chain.Walk(at, pos, d, maxlen, min_match);
    } else {
      // Every earlier position whose bytes are all known goes into the prefix chains.
      const std::uint32_t known =
          end + 1 >= min_match ? base + static_cast<std::uint32_t>(end + 1 - min_match) : base;
      const std::uint32_t upto = pos < known ? pos : known;
      if (inserted < upto) {
        if (last_match.length != 0) {
          prefix.InsertMatch(window + (inserted - base), inserted, last_match.length, last_match.distance, upto);
          const std::uint32_t done = std::min(inserted + last_match.length, upto);
          if (done < upto) prefix.InsertRun(window + (done - base), done, upto);
        } else {
          prefix.InsertRun(window + (inserted - base), inserted, upto);
        }
        inserted = upto;
      }
      last_match = Match{};
      // The walk of three bytes finds the longest, nearest match among the positions filed
      // under the hash of p, and a candidate that shares p's first bytes has that hash,
      // unless its own hash took a byte not yet read as 0: then the chain of three bytes
      // misses it, and only its own walk tells whether it is found all the same. So while
      // such a position that agrees with p on the shortest length lies within reach, the
      // search walks the chain of three bytes; otherwise the prefix chains give its answer.
      if (march_detail::MisfiledAgrees(work, window, base, at, pos, maxlen, min_match)) {
        ++work.literal_walks;
        m = chain.Walk(at, pos, d, maxlen, min_match);
      } else {
        m = prefix.Search(at, pos, maxlen);
      }
    }
    if (m.length != 0) {
      const unsigned len = m.length;
      march_detail::PutMatch(out, out_n, escape, len, min_match, m.distance, window[p + len - 1]);
      // Positions inside the match are filed without searching. The hash of a position
      // takes the bytes beyond the data held as 0: in a full window, that is the last
      // position of a match that ends one byte before the window's end.
      chain.FileMatch(at, pos, len, m.distance, !any_misfiled || pos - latest_misfiled > m.distance);
      if (use_prefix && inserted == pos) last_match = m;
      march_detail::NoteMatchEnd(provisional, window, p + len - 1, end, pos + len - 1);
      p += len;
    } else {
      march_detail::PutLiteral(out, out_n, escape, *at, pos);
      p += 1;
    }
    if (!march_detail::FlushFull(sink, out, out_n, result)) {
      result.status = MarchStatus::kWriteFailed;
      return result;
    }
  }
  return march_detail::EndMarch(result, sink, out, out_n, sum);
}

// The longest, nearest match of at least min_match (4..6) bytes at each step over a file of
// n bytes that is the trial's sample whole, helped by the trial's parse of it: both parses
// take the longest, nearest match over all earlier positions in reach, so where this one
// lands on a position of the trial's, the trial's match (or its lack, or a match shorter
// than min_match) is the answer, unless the trial stopped at its 257 bytes where this one
// may go on. Only the other positions are searched. `padded` has kDataPadding zero bytes
// behind the file. Returns the matches, in pass.parse.
Parse ParseWithTrial(const TrialWork& trial, std::span<const std::uint8_t> padded, std::size_t n, unsigned min_match,
                     FirstPassWork& pass);

// MarchFile of a file of `data` alone from its parse, when ParseIsMarch: the same stream
// in the same blocks, and the checksum of the data, without searching again.
template <class Sink>
MarchResult MarchParse(Parse parse, std::span<const std::uint8_t> data, Sink& sink, std::uint8_t escape,
                       unsigned min_match, FirstPassWork& pass) {
  MarchResult result;
  Checksum32 sum;
  AddToChecksum(sum, data);
  result.bytes_read = data.size();
  std::uint8_t* const out = pass.out.data();
  std::size_t out_n = 0;
  std::size_t next = 0;  // the next match of the parse
  std::size_t p = 0;
  while (p != data.size()) {
    if (next < parse.size() && parse[next].position == p) {
      const TrialMatch& m = parse[next++];
      march_detail::PutMatch(out, out_n, escape, m.length, min_match, m.distance, data[p + m.length - 1]);
      p += m.length;
    } else {
      march_detail::PutLiteral(out, out_n, escape, data[p], p);
      p += 1;
    }
    if (!march_detail::FlushFull(sink, out, out_n, result)) {
      result.status = MarchStatus::kWriteFailed;
      return result;
    }
  }
  return march_detail::EndMarch(result, sink, out, out_n, sum);
}

}  // namespace mekzo
