// The first pass of a large file taking its matches from stretch parses made beforehand
// (segment_parse.h): the same MarchedStream in the same blocks as MarchFile, and the same
// checksum, with a search only where no stretch parse can stand for it.
//
// MarchGuided moves its window, files every position in the chain of three bytes and
// keeps the positions filed under a hash that took a byte not yet read, as MarchFile
// does. At a token p it takes the guide's match when the guide has a stretch parse with
// a token at p and no such misfiled position that agrees with p on MinMatchLength bytes
// lies within reach: then MarchFile's search is the longest, nearest match of the stretch
// parse. Otherwise it searches as MarchFile does: with a shortest match of 4 or more in
// the prefix chains, brought up to date only then, unless such a misfiled position is
// within reach; in the chain of three bytes otherwise.
//
// Guide: bool At(std::uint64_t pos, Match& m), asked at every token in file order; true
// with the stretch parse's match (length 0: a literal) when one has a token at pos.
#pragma once

#include <algorithm>
#include <cstring>

#include "pack/first_pass.h"

namespace mekzo {

struct GuidedResult {
  MarchResult march;
  std::uint64_t guided = 0;   // tokens taken from the guide
  std::uint64_t searched = 0; // tokens searched here
};

template <class Source, class Sink, class Guide>
GuidedResult MarchGuided(FirstPassWork& work, Source& source, Sink& sink, Guide& guide, std::uint8_t escape,
                         unsigned min_match) {
  GuidedResult guided_result;
  MarchResult& result = guided_result.march;
  Checksum32 sum;
  std::size_t end;
  if (!march_detail::StartPass(work, source, min_match, end, sum, result)) return guided_result;
  ChainTables& chain = work.chain;
  PrefixChains& prefix = work.prefix;
  std::uint32_t inserted = 0;  // positions below this are in the prefix chains, when within reach
  // Once more misfiled positions are within reach than the list holds, MarchFile walks
  // the chain of three bytes at every token, and so does this pass.
  bool guided = true;
  std::uint8_t* const window = work.window.data();
  std::uint8_t* const out = work.out.data();
  std::size_t out_n = 0;
  unsigned maxlen = min_match + 254;
  std::uint32_t base = 0;
  std::size_t p = 0;
  march_detail::Provisional provisional;
  bool any_misfiled = false;
  std::uint32_t latest_misfiled = 0;

  while (p != end) {
    const std::size_t r = end - p;
    if (r <= maxlen) {
      // Once unguided, this pass never is again: the list's positions no longer count.
      const march_detail::EdgeStep step = march_detail::AtWindowEnd(
          source, work, r, p, end, base, maxlen, sum, result, provisional, any_misfiled, latest_misfiled, guided);
      if (step == march_detail::EdgeStep::kReadFailed) return guided_result;
      if (step == march_detail::EdgeStep::kSlid) continue;
    }
    const std::uint32_t pos = base + static_cast<std::uint32_t>(p);
    const std::uint8_t* const at = window + p;
    const unsigned d = chain.File(at, pos);
    const bool literal = march_detail::MisfiledAgrees(work, window, base, at, pos, maxlen, min_match) || !guided;
    Match m;
    if (guide.At(pos, m) && !literal) {
      ++guided_result.guided;
    } else if (min_match > 3 && !literal) {
      // MarchFile's own search in the prefix chains. They hold the positions within reach
      // from the last such search on; older ones are out of reach and never found.
      ++guided_result.searched;
      const std::uint32_t known =
          end + 1 >= min_match ? base + static_cast<std::uint32_t>(end + 1 - min_match) : base;
      const std::uint32_t upto = pos < known ? pos : known;
      const std::uint32_t from = std::max(inserted, pos > kMaxDistance ? pos - kMaxDistance : 0u);
      if (from < upto) prefix.InsertRun(window + (from - base), from, upto);
      if (inserted < upto) inserted = upto;
      m = prefix.Search(at, pos, maxlen);
    } else {
      ++guided_result.searched;
      m = chain.Walk(at, pos, d, maxlen, min_match);
    }
    if (m.length != 0) {
      const unsigned len = m.length;
      march_detail::PutMatch(out, out_n, escape, len, min_match, m.distance, window[p + len - 1]);
      chain.FileMatch(at, pos, len, m.distance, !any_misfiled || pos - latest_misfiled > m.distance);
      march_detail::NoteMatchEnd(provisional, window, p + len - 1, end, pos + len - 1);
      p += len;
    } else {
      march_detail::PutLiteral(out, out_n, escape, *at, pos);
      p += 1;
    }
    if (!march_detail::FlushFull(sink, out, out_n, result)) {
      result.status = MarchStatus::kWriteFailed;
      return guided_result;
    }
  }
  result = march_detail::EndMarch(result, sink, out, out_n, sum);
  return guided_result;
}

}  // namespace mekzo
