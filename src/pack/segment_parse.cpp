/*
 * Parses one stretch of a file greedily into packed token words: at each position it takes the
 * match the search returns, or counts a literal. Two match finders serve this, hash chains for a
 * shortest match of up to 3 bytes and prefix chains above that. Either is loaded with the history
 * before the stretch ahead of the first search.
 */
#include "pack/segment_parse.h"

#include <algorithm>

namespace mekzo {

SegmentParse ParseSegment(SegmentWork& work, const SegmentInput& in, unsigned min_match, std::uint32_t* out) {
  const std::uint8_t* const data = in.data;
  const unsigned longest = min_match + 254;
  const std::uint64_t file_left = in.file_size - in.data_pos;  // bytes of the file from data[0] on
  // Positions whose first min_match bytes are in the file; the others can give no match.
  const std::size_t insertable = file_left >= min_match ? static_cast<std::size_t>(file_left - min_match + 1) : 0;
  const bool use_prefix = min_match > 3;
  // Every position of the history is filed; positions in the chains are indices of data.
  if (use_prefix) {
    work.prefix.Reset(min_match);
    work.prefix.InsertRun(data, 0, static_cast<std::uint32_t>(std::min(in.start, insertable)));
  } else {
    work.chain.Reset();
    work.chain.FileRun(data, 0, static_cast<unsigned>(in.start));
  }
  // Prefix filing lags behind the parse: positions from here up to p are filed just before the
  // search at p, so a match found at p is filed on the next turn.
  std::size_t inserted = std::min(in.start, insertable);
  Match last_match;  // the match at `inserted`, when there was one
  SegmentParse result;
  unsigned literals = 0;
  std::size_t p = in.start;
  while (p < in.stop) {
    const std::uint64_t left = file_left - p;
    const unsigned maxlen = left < longest ? static_cast<unsigned>(left) : longest;
    const std::uint32_t pos = static_cast<std::uint32_t>(p);
    const std::uint8_t* const at = data + p;
    Match m;
    if (use_prefix) {
      if (const std::size_t upto = std::min(p, insertable); inserted < upto) {
        if (last_match.length != 0) {
          work.prefix.InsertMatch(data + inserted, static_cast<std::uint32_t>(inserted), last_match.length,
                                  last_match.distance, static_cast<std::uint32_t>(upto));
          const std::size_t done = std::min<std::size_t>(inserted + last_match.length, upto);
          if (done < upto)
            work.prefix.InsertRun(data + done, static_cast<std::uint32_t>(done), static_cast<std::uint32_t>(upto));
        } else {
          work.prefix.InsertRun(data + inserted, static_cast<std::uint32_t>(inserted), static_cast<std::uint32_t>(upto));
        }
        inserted = upto;
      }
      last_match = Match{};
      m = work.prefix.Search(at, pos, maxlen);
    } else {
      m = work.chain.Search(at, pos, maxlen, min_match);
    }
    if (m.length != 0) {
      // The fields cannot overlap: the length less min_match is at most 254, and literals at most
      // 2046, since 2047 is flushed below. Distance 5, length 6, min_match 4 and 2 literals give 5
      // | 2 << 13 | 2 << 21.
      out[result.words++] = m.distance | (m.length - min_match) << 13 | literals << 21;
      literals = 0;
      if (use_prefix) {
        if (inserted == p) last_match = m;
      } else {
        work.chain.FileMatch(at, pos, m.length, m.distance, true);
      }
      p += m.length;
    } else {
      if (++literals == kLiteralsWord) {
        out[result.words++] = std::uint32_t{kLiteralsWord} << 21;
        literals = 0;
      }
      p += 1;
    }
  }
  // The last match may run past stop, and end with it. Literals still pending get no word:
  // SegmentCursor takes positions before end that no match covers as literals.
  result.end = in.data_pos + p;
  return result;
}

}  // namespace mekzo
