// The longest-match search shared by the trial run and the first pass: hash chains over
// the three bytes at a position, walked through 16-bit relative links.
#pragma once

#include <array>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace mekzo {

inline constexpr unsigned kMaxDistance = 8191;  // the history a match may reach into
inline constexpr unsigned kHashSize = 32768;
inline constexpr std::uint16_t kEmptyStamp = 0xE000;
// Links are kept per position in a ring: only the last 8191 positions are ever read, so a
// ring of 16384 gives the same values as a table that slides with the window.
inline constexpr unsigned kLinkRing = 16384;
// Bytes behind the data that the 8-byte comparisons and the hash may touch; kept 0.
inline constexpr unsigned kDataPadding = 16;

struct Match {
  unsigned length = 0;  // 0: no match
  unsigned distance = 0;
};

// b1 rotated left by one bit plus b2 gives x; the index is b0 + 256 * x without the top bit of x.
inline unsigned HashIndex(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
  const unsigned x = ((unsigned{b1} << 1 | unsigned{b1} >> 7) + b2) & 0xFF;
  return (b0 | x << 8) & (kHashSize - 1);
}

// The indices of the chain of three bytes. The first pass files under HashIndex: which
// positions share an index decides what a misfiled position hides, so that index is part
// of the pass's result.
struct PassIndex {
  static unsigned Of(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) { return HashIndex(b0, b1, b2); }
};

// The trial files no position before its bytes are read, so any index gives its result;
// this one spreads the three bytes over all 15 bits, where HashIndex keeps the first byte
// whole and folds the other two into 7 bits: fewer foreign candidates on each walk.
struct TrialIndex {
  static unsigned Of(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
    const std::uint32_t v = std::uint32_t{b0} | std::uint32_t{b1} << 8 | std::uint32_t{b2} << 16;
    return (v * 2654435761u) >> (32 - 15);
  }
};
static_assert(kHashSize == 1u << 15);

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Leading bytes that agree at a and b, at most limit. Reads up to 7 bytes beyond
// a + limit and b + limit.
inline unsigned MatchLength(const std::uint8_t* a, const std::uint8_t* b, unsigned limit) {
  unsigned len = 0;
  for (;;) {
    const std::uint64_t x = Load64(a + len) ^ Load64(b + len);
    if (x != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        len += static_cast<unsigned>(std::countr_zero(x)) / 8;
      } else {
        len += static_cast<unsigned>(std::countl_zero(x)) / 8;
      }
      return len < limit ? len : limit;
    }
    len += 8;
    if (len >= limit) return limit;
  }
}

// Weighs the candidate d bytes back against the best match so far; true when the match
// now reaches maxlen and the search can stop. Only a candidate that agrees on the byte
// that would extend the best can beat it, and an equally long one never replaces the
// nearer one found first.
inline bool TryCandidate(const std::uint8_t* at, unsigned d, unsigned maxlen, unsigned& best, Match& m) {
  const std::uint8_t* cand = at - d;
  if (cand[best] != at[best]) return false;
  const unsigned len = MatchLength(at, cand, maxlen);
  if (len <= best) return false;
  best = len;
  m.distance = d;
  return best >= maxlen;
}

// Bytes equal to b from `at` on, at most `limit`. Reads up to 7 bytes beyond at + limit.
inline std::size_t RunLength(const std::uint8_t* at, std::uint8_t b, std::size_t limit) {
  const std::uint64_t all = 0x0101010101010101ull * b;
  std::size_t n = 0;
  for (;;) {
    const std::uint64_t x = Load64(at + n) ^ all;
    if (x != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        n += static_cast<std::size_t>(std::countr_zero(x)) / 8;
      } else {
        n += static_cast<std::size_t>(std::countl_zero(x)) / 8;
      }
      return n < limit ? n : limit;
    }
    n += 8;
    if (n >= limit) return limit;
  }
}

// Sets the ring entries of positions pos .. pos + count - 1 to `value`.
inline void FillRing(std::array<std::uint16_t, kLinkRing>& ring, std::uint32_t pos, std::size_t count,
                     std::uint16_t value) {
  while (count != 0) {
    const std::size_t at = pos & (kLinkRing - 1);
    const std::size_t n = count < kLinkRing - at ? count : kLinkRing - at;
    std::fill_n(ring.begin() + static_cast<std::ptrdiff_t>(at), n, value);
    pos += static_cast<std::uint32_t>(n);
    count -= n;
  }
}

// The head table holds a 16-bit stamp (the position modulo 65536) per hash index; the link
// of a position is the distance to the previous position filed under the same index.
template <class Index>
struct BasicChainTables {
  std::array<std::uint16_t, kHashSize> head;
  std::array<std::uint16_t, kLinkRing> link;

  void Reset() { head.fill(kEmptyStamp); }

  // Files the position `pos` whose first byte is at `at`; returns its distance to the most
  // recent earlier position with the same index (above 8191: none usable). A stamp from
  // exactly 65536 positions ago counts as none.
  unsigned File(const std::uint8_t* at, std::uint32_t pos) {
    const unsigned h = Index::Of(at[0], at[1], at[2]);
    const std::uint16_t stamp = static_cast<std::uint16_t>(pos);
    unsigned d = static_cast<std::uint16_t>(stamp - head[h]);
    head[h] = stamp;
    if (d == 0) d = 8192;
    link[pos & (kLinkRing - 1)] = static_cast<std::uint16_t>(d);
    return d;
  }

  // Files the `count` positions from `pos` on, one by one. In a run the same index comes
  // up again and again: its stamp is taken from the previous step rather than read back
  // from the table, which keeps each step from waiting on the one before.
  // Inside a run of one byte value every position has the same index and the link 1, so
  // such stretches are filed at once.
  void FileRun(const std::uint8_t* at, std::uint32_t pos, unsigned count) {
    unsigned last_h = kHashSize;  // no index
    std::uint16_t last_stamp = 0;
    for (unsigned i = 0; i < count; ++i) {
      const unsigned h = Index::Of(at[i], at[i + 1], at[i + 2]);
      const std::uint16_t stamp = static_cast<std::uint16_t>(pos + i);
      std::uint16_t old;
      if (h == last_h) {
        old = last_stamp;
      } else {
        old = head[h];
      }
      head[h] = stamp;
      unsigned d = static_cast<std::uint16_t>(stamp - old);
      if (d == 0) d = 8192;
      link[(pos + i) & (kLinkRing - 1)] = static_cast<std::uint16_t>(d);
      last_h = h;
      last_stamp = stamp;
      // Nine equal bytes from i on make a run worth filing at once.
      if (i + 1 < count && Load64(at + i) == Load64(at + i + 1)) {
        const std::uint8_t b = at[i];
        // Positions i + 1 .. i + run see three bytes of value b.
        const std::size_t run = RunLength(at + i + 3, b, count - 1 - i);
        const unsigned k = static_cast<unsigned>(run);
        FillRing(link, pos + i + 1, k, 1);
        i += k;
        last_stamp = static_cast<std::uint16_t>(pos + i);
        head[h] = last_stamp;
      }
    }
  }

  // Files the positions inside a match at `pos` of `length` bytes copied from `distance`
  // back: pos + 1 .. pos + length - 1. The stretch from pos - distance to the match's end
  // repeats with that period, so a position whose three bytes lie inside the match has the
  // index of the position a period back; that one was filed, so its link is at most the
  // period and exact, and behind the first period each link is the one a period back. The
  // heads are set from the last period. `periodic` must be false when a position within
  // one period before the match was filed under a hash that took a byte not yet read:
  // then the indices do not repeat.
  void FileMatch(const std::uint8_t* at, std::uint32_t pos, unsigned length, unsigned distance, bool periodic) {
    const unsigned inside = length >= 3 ? length - 2 : 0;  // offsets below this see match bytes only
    if (!periodic || inside < 3 * distance) {
      FileRun(at + 1, pos + 1, length - 1);
      return;
    }
    FileRun(at + 1, pos + 1, distance - 1);
    if (distance == 1) {
      FillRing(link, pos + 1, inside - 1, 1);  // a run: the copy below would wait on itself
    } else {
      for (unsigned o = distance; o < inside; ++o)
        link[(pos + o) & (kLinkRing - 1)] = link[(pos + o - distance) & (kLinkRing - 1)];
    }
    for (unsigned o = inside - distance; o < inside; ++o)
      head[Index::Of(at[o], at[o + 1], at[o + 2])] = static_cast<std::uint16_t>(pos + o);
    FileRun(at + inside, pos + inside, length - inside);
  }

  // Files `pos`, then walks its chain for the longest match of at least `shortest` bytes
  // (at most `maxlen`), the nearest among equally long ones.
  Match Search(const std::uint8_t* at, std::uint32_t pos, unsigned maxlen, unsigned shortest) {
    return Walk(at, pos, File(at, pos), maxlen, shortest);
  }

  // The walk of Search from the distance `d` that filing `pos` gave. Candidates are only a
  // hint: each is verified, so a stale or colliding entry costs time but never a false
  // match.
  Match Walk(const std::uint8_t* at, std::uint32_t pos, unsigned d, unsigned maxlen, unsigned shortest) const {
    Match m;
    if (maxlen < shortest) return m;
    unsigned best = shortest - 1;
    while (d <= kMaxDistance) {
      if (TryCandidate(at, d, maxlen, best, m)) break;
      d += link[(pos - d) & (kLinkRing - 1)];
    }
    if (m.distance != 0) m.length = best;
    return m;
  }
};

using ChainTables = BasicChainTables<PassIndex>;
using TrialChainTables = BasicChainTables<TrialIndex>;

// Chains over the first `length` bytes of every position (length = the shortest match
// accepted, 4..6), with exact positions and distances. Every position that can give a
// match shares those bytes, so the walk visits far fewer candidates than the chain of
// three bytes and finds the same longest, nearest match. Positions are inserted once their
// bytes are all known.
inline constexpr unsigned kPrefixHashBits = 15;

struct PrefixChains {
  std::array<std::uint32_t, 1u << kPrefixHashBits> head;  // position + 1 of the latest; 0: none
  std::array<std::uint16_t, kLinkRing> link;  // distance to the previous; 0: none within reach
  std::uint64_t mask = 0;
  unsigned length = 0;
  unsigned shift = 64 - kPrefixHashBits;

  // `hash_bits` (at most kPrefixHashBits) sizes the part of the head table in use: a
  // smaller table stays in the fastest cache; collisions only cost verified candidates.
  void Reset(unsigned prefix_length, unsigned hash_bits = kPrefixHashBits) {
    shift = 64 - hash_bits;
    std::fill_n(head.begin(), std::size_t{1} << hash_bits, 0u);
    length = prefix_length;
    mask = (std::uint64_t{1} << (8 * prefix_length)) - 1;
    if constexpr (std::endian::native == std::endian::big) mask <<= 64 - 8 * prefix_length;
  }

  unsigned Hash(const std::uint8_t* at) const {
    return static_cast<unsigned>(((Load64(at) & mask) * 0x9E3779B97F4A7C15ull) >> shift);
  }

  void Insert(const std::uint8_t* at, std::uint32_t pos) {
    const unsigned h = Hash(at);
    const std::uint32_t prev = head[h];
    head[h] = pos + 1;
    const std::uint32_t d = prev == 0 ? 0 : pos + 1 - prev;
    link[pos & (kLinkRing - 1)] = static_cast<std::uint16_t>(d <= kMaxDistance ? d : 0);
  }

  // Inserts the positions from `pos` to `end` - 1 in turn, as FileRun does.
  void InsertRun(const std::uint8_t* at, std::uint32_t pos, std::uint32_t end) {
    unsigned last_h = ~0u;
    std::uint32_t last = 0;
    for (; pos < end; ++pos, ++at) {
      const unsigned h = Hash(at);
      std::uint32_t prev;
      if (h == last_h) {
        prev = last;
      } else {
        prev = head[h];
      }
      head[h] = pos + 1;
      const std::uint32_t d = prev == 0 ? 0 : pos + 1 - prev;
      link[pos & (kLinkRing - 1)] = static_cast<std::uint16_t>(d <= kMaxDistance ? d : 0);
      last_h = h;
      last = pos + 1;
      // As in ChainTables::FileRun: positions pos + 1 .. pos + k see `length` bytes of one
      // value, as pos does.
      if (pos + 1 < end && Load64(at) == Load64(at + 1)) {  // nine equal bytes: more than length + 1
        const std::uint8_t b = at[0];
        const std::size_t run = RunLength(at + length + 1, b, end - pos - 2);
        const std::uint32_t k = static_cast<std::uint32_t>(run + 1);
        FillRing(link, pos + 1, k, 1);
        pos += k;
        at += k;
        last = pos + 1;
        head[h] = last;
      }
    }
  }

  // Inserts the positions of a match at `pos` of `match_length` bytes copied from
  // `distance` back, those below `end`; as in ChainTables::FileMatch, a position whose
  // bytes lie inside the match takes the link of the position a period back.
  void InsertMatch(const std::uint8_t* at, std::uint32_t pos, unsigned match_length, unsigned distance,
                   std::uint32_t end) {
    std::uint32_t inside = match_length >= length ? pos + match_length - length + 1 : pos;
    if (inside > end) inside = end;
    if (inside < pos + 3 * distance) {
      InsertRun(at, pos, std::min(pos + match_length, end));
      return;
    }
    InsertRun(at, pos, pos + distance);
    if (distance == 1) {
      FillRing(link, pos + 1, inside - pos - 1, 1);
    } else {
      for (std::uint32_t q = pos + distance; q < inside; ++q)
        link[q & (kLinkRing - 1)] = link[(q - distance) & (kLinkRing - 1)];
    }
    for (std::uint32_t q = inside - distance; q < inside; ++q) head[Hash(at + (q - pos))] = q + 1;
    InsertRun(at + (inside - pos), inside, std::min(pos + match_length, end));
  }

  Match Search(const std::uint8_t* at, std::uint32_t pos, unsigned maxlen) const {
    Match m;
    if (maxlen < length) return m;
    const std::uint32_t first = head[Hash(at)];
    if (first == 0) return m;
    unsigned d = pos + 1 - first;
    unsigned best = length - 1;
    while (d <= kMaxDistance) {
      if (TryCandidate(at, d, maxlen, best, m)) break;
      const unsigned step = link[(pos - d) & (kLinkRing - 1)];
      if (step == 0) break;
      d += step;
    }
    if (m.distance != 0) m.length = best;
    return m;
  }
};

}  // namespace mekzo
