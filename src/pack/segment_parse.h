// The parse of one stretch of a large file, made apart from the first pass from a start
// of its own, so that several stretches can be parsed at once.
//
// Unless a position within reach that agrees with p on MinMatchLength bytes was filed
// under a hash that took a byte not yet read, the search of the first pass at a position
// p finds the longest, nearest match of MinMatchLength bytes or more, of at most
// min(MinMatchLength + 254, bytes left) bytes, within the 8191 bytes before p: a function
// of the file's bytes alone. (Every other position that agrees with p on three bytes is
// in the chain of p's hash, and the walk meets those within reach before any link whose
// 16-bit stamp has wrapped leads it astray; what it meets astray is verified and shares
// no three bytes with p.) A stretch parsed greedily from any start with that search is the
// first pass's parse from the first position where both have a token on: the first pass
// takes the stretch's tokens from there (see guided_march.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "pack/match_finder.h"

namespace mekzo {

// A token word: the distance (13 bits; 0 for a word of literals only), the length less
// MinMatchLength (8 bits), and the literals before the match (11 bits). A word of
// literals only stands for kLiteralsWord literals.
inline constexpr unsigned kLiteralsWord = 2047;

struct SegmentWork {
  ChainTables chain;
  PrefixChains prefix;
};

// The bytes a stretch parse reads: `data` holds the file from `data_pos` on with
// kDataPadding bytes behind it (zero behind the file's end). The stretch starts at index
// `start` (all of the 8191 bytes before it held, or all from the file's beginning) and
// its tokens start before index `stop`; `data` must hold the file up to
// min(file end, stop + MinMatchLength + 256).
struct SegmentInput {
  const std::uint8_t* data;
  std::size_t held;  // bytes of the file in data
  std::uint64_t data_pos;
  std::uint64_t file_size;
  std::size_t start;
  std::size_t stop;
};

// Room for the words of a stretch of `length` positions.
inline std::size_t SegmentWordsFor(std::size_t length, unsigned min_match) {
  return length / min_match + length / kLiteralsWord + 2;
}

struct SegmentParse {
  std::size_t words = 0;  // words written
  std::uint64_t end = 0;  // file position of the first token at or behind stop
};

// Parses the stretch into `out` (room for SegmentWordsFor(stop - start) words).
SegmentParse ParseSegment(SegmentWork& work, const SegmentInput& in, unsigned min_match, std::uint32_t* out);

// Reads a stretch parse in file order: which positions are tokens of it, and its match
// there. Positions must be asked for in increasing order.
class SegmentCursor {
 public:
  SegmentCursor() = default;
  SegmentCursor(const std::uint32_t* words, std::size_t count, std::uint64_t start, std::uint64_t end,
                unsigned min_match)
      : words_(words), count_(count), start_(start), from_(start), end_(end), min_match_(min_match) {
    Next();
  }

  // True when `pos` is a token of the parse; `m` is then its match (length 0: a literal).
  bool At(std::uint64_t pos, Match& m) {
    while (pos >= match_pos_ + match_.length && next_ < count_) {
      from_ = match_pos_ + match_.length;
      Next();
    }
    if (pos < start_ || pos >= end_) return false;
    if (pos == match_pos_) {
      m = match_;
      return true;
    }
    if (pos > match_pos_ && pos < match_pos_ + match_.length) return false;
    m = Match{};
    return true;
  }

  std::uint64_t end() const { return end_; }

 private:
  // Decodes the next match behind from_; none left: a match of length 0 at the end.
  void Next() {
    while (next_ < count_) {
      const std::uint32_t w = words_[next_++];
      const unsigned distance = w & 0x1FFF;
      const unsigned gap = w >> 21;
      if (distance == 0) {
        from_ += gap;
        continue;
      }
      match_pos_ = from_ + gap;
      match_ = Match{((w >> 13) & 0xFF) + min_match_, distance};
      return;
    }
    match_pos_ = end_;
    match_ = Match{};
  }

  const std::uint32_t* words_ = nullptr;
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  std::uint64_t start_ = 0;
  std::uint64_t from_ = 0;  // the literals of the next word start here
  std::uint64_t end_ = 0;
  unsigned min_match_ = 3;
  std::uint64_t match_pos_ = 0;
  Match match_;
};

// The guide of MarchGuided over stretch parses that follow each other: stretch i starts
// at Start(i) (stretch 0 at 0), and each runs on past the start of the next one, so that
// the first pass, which follows one stretch's parse, meets a token of the next before the
// first one ends. The guide moves on to the next stretch at its first token that the
// first pass lands on, or once the current stretch has ended.
// Stretches: std::size_t Count(); std::uint64_t Start(i); SegmentCursor& Cursor(i), which
// may wait for the stretch to be parsed; void Release(i) once stretch i is no longer read.
template <class Stretches>
class StretchGuide {
 public:
  explicit StretchGuide(Stretches& stretches) : stretches_(stretches) {}

  bool At(std::uint64_t pos, Match& m) {
    if (next_ < stretches_.Count() && pos >= stretches_.Start(next_)) {
      SegmentCursor& next = stretches_.Cursor(next_);
      const bool met = next.At(pos, m);
      if (met || current_ == nullptr || pos >= current_->end()) {
        if (current_ != nullptr) stretches_.Release(next_ - 1);
        current_ = &next;
        ++next_;
        return met;
      }
    }
    return current_ != nullptr && current_->At(pos, m);
  }

 private:
  Stretches& stretches_;
  SegmentCursor* current_ = nullptr;  // of stretch next_ - 1
  std::size_t next_ = 0;
};

}  // namespace mekzo
