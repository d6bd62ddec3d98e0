#include "pack/first_pass.h"

#include <algorithm>

namespace mekzo {

std::uint8_t LeastFrequentByte(std::span<const std::uint8_t> sample) {
  // Four tables, so that a run of one value does not make every increment wait on the
  // one before.
  std::array<std::array<std::uint32_t, 256>, 4> part{};
  const std::size_t n = sample.size();
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++part[0][sample[i]];
    ++part[1][sample[i + 1]];
    ++part[2][sample[i + 2]];
    ++part[3][sample[i + 3]];
  }
  for (; i < n; ++i) ++part[0][sample[i]];
  std::array<std::uint32_t, 256> counts;
  for (unsigned v = 0; v < 256; ++v) counts[v] = part[0][v] + part[1][v] + part[2][v] + part[3][v];
  unsigned best = 0;
  for (unsigned v = 1; v < 256; ++v)
    if (counts[v] < counts[best]) best = v;
  return static_cast<std::uint8_t>(best);
}

std::uint16_t EstimateMinMatchLength(TrialWork& work, std::span<const std::uint8_t> padded_sample,
                                     std::size_t n) {
  TrialChainTables& chain = work.chain;
  chain.Reset();
  PrefixChains& prefix = work.prefix;
  prefix.Reset(kTrialPrefix, kTrialHashBits);
  work.histogram.fill(0);
  work.match_count = 0;
  const std::uint8_t* const data = padded_sample.data();
  unsigned maxlen = kTrialMaxLength;
  std::size_t p = 0;
  std::size_t inserted = 0;
  const std::size_t insertable = n >= kTrialPrefix ? n - kTrialPrefix + 1 : 0;
  while (p < n) {
    if (n - p < maxlen) maxlen = static_cast<unsigned>(n - p);
    const std::uint32_t pos = static_cast<std::uint32_t>(p);
    const unsigned d = chain.File(data + p, pos);
    if (const std::size_t upto = std::min(p, insertable); inserted < upto) {
      prefix.InsertRun(data + inserted, static_cast<std::uint32_t>(inserted), static_cast<std::uint32_t>(upto));
      inserted = upto;
    }
    // The trial has no position filed before its bytes were read (only the last two of the
    // sample, which no later search can find), so its walk finds the longest, nearest
    // match among all positions that share three bytes with p. A match of kTrialPrefix
    // bytes or more is among the prefix chains; only when there is none does the chain of
    // three bytes have to be walked, and then nothing it holds is longer than
    // kTrialPrefix - 1.
    Match m;
    if (maxlen >= kTrialPrefix) m = prefix.Search(data + p, pos, maxlen);
    if (m.length == 0) m = chain.Walk(data + p, pos, d, std::min(maxlen, kTrialPrefix - 1), kTrialShortest);
    if (m.length != 0) {
      ++work.histogram[m.length - kTrialShortest];
      work.matches[work.match_count++] = {static_cast<std::uint16_t>(p), static_cast<std::uint16_t>(m.length),
                                          static_cast<std::uint16_t>(m.distance)};
      // Only the last two positions of the sample take bytes beyond it.
      chain.FileMatch(data + p, pos, m.length, m.distance, true);
      p += m.length;
    } else {
      p += 1;
    }
  }

  std::uint32_t matches = 0;
  std::uint32_t covered = 0;
  for (unsigned i = 0; i < 256; ++i) {
    matches += work.histogram[i];
    covered += std::uint32_t{work.histogram[i]} * (i + kTrialShortest);
  }
  std::uint32_t average = 0;  // 512 times the average match length
  if (matches != 0) {
    const std::uint32_t q = covered * 512;
    // A quotient that would not fit 16 bits is taken as the low half of the dividend.
    average = (q >> 16) >= matches ? (q & 0xFFFF) : q / matches;
  }
  return static_cast<std::uint16_t>(average / 3 + 256);
}

bool ParseIsMarch(Parse parse, std::span<const std::uint8_t> data, unsigned min_match) {
  const std::size_t n = data.size();
  if (n < kWindowSize) return true;  // read whole before the first search: nothing provisional
  // MarchFile's window over the file: [base, base + end), slid as the pass slides it.
  std::size_t base = 0;
  std::size_t end = kWindowSize;
  std::size_t maxlen = min_match + 254;
  std::size_t next = 0;
  bool provisional = false;
  std::size_t provisional_pos = 0;
  unsigned provisional_hash = 0;
  std::size_t pos = 0;
  while (pos != n) {
    const std::size_t p = pos - base;
    const std::size_t r = end - p;
    if (r <= maxlen) {
      if (end < kWindowSize) {
        maxlen = r;
      } else {
        const std::size_t s = p - kMaxDistance;
        base += s;
        end = std::min(kWindowSize, n - base);
        if (provisional) {
          provisional = false;
          const std::size_t at = provisional_pos - base;
          if (at + 2 < end &&
              HashIndex(data[provisional_pos], data[provisional_pos + 1], data[provisional_pos + 2]) != provisional_hash)
            return false;
        }
        continue;
      }
    }
    if (next < parse.size() && parse[next].position == pos) {
      const std::size_t len = parse[next++].length;
      const std::size_t last = p + len - 1;
      if (last + 2 >= end && end == kWindowSize) {
        provisional = true;
        provisional_pos = pos + len - 1;
        provisional_hash = HashIndex(data[provisional_pos], data[provisional_pos + 1], 0);
      }
      pos += len;
    } else {
      pos += 1;
    }
  }
  return true;
}

Parse ParseWithTrial(const TrialWork& trial, std::span<const std::uint8_t> padded, std::size_t n, unsigned min_match,
                     FirstPassWork& pass) {
  const std::uint8_t* const data = padded.data();
  PrefixChains& prefix = pass.prefix;
  // A table as small as the trial's: it is cleared for every file, and a collision only
  // costs a verified candidate.
  prefix.Reset(min_match, kTrialHashBits);
  const std::size_t cap = min_match + 254;
  // Positions whose first min_match bytes all lie in the file can be found.
  const std::size_t insertable = n + 1 >= min_match ? n + 1 - min_match : 0;
  std::size_t inserted = 0;
  std::size_t count = 0;
  std::size_t t = 0;     // the trial's first position at or behind p
  std::size_t next = 0;  // the trial's first match at or behind t
  std::size_t p = 0;
  while (p != n) {
    while (t < p) {
      if (next < trial.match_count && trial.matches[next].position == t) {
        t += trial.matches[next++].length;
      } else {
        t += 1;
      }
    }
    Match m;
    bool known = false;
    if (t == p) {
      const bool matched = next < trial.match_count && trial.matches[next].position == p;
      const unsigned length = matched ? trial.matches[next].length : 0;
      if (length < min_match) {
        known = true;  // nothing as long as min_match
      } else if (length < kTrialMaxLength || length == n - p) {
        known = true;
        m.length = length;
        m.distance = trial.matches[next].distance;
      }
    }
    if (!known) {
      if (const std::size_t upto = std::min(p, insertable); inserted < upto) {
        prefix.InsertRun(data + inserted, static_cast<std::uint32_t>(inserted), static_cast<std::uint32_t>(upto));
        inserted = upto;
      }
      m = prefix.Search(data + p, static_cast<std::uint32_t>(p), static_cast<unsigned>(std::min(cap, n - p)));
    }
    if (m.length != 0) {
      pass.parse[count++] = {static_cast<std::uint16_t>(p), static_cast<std::uint16_t>(m.length),
                             static_cast<std::uint16_t>(m.distance)};
      p += m.length;
    } else {
      p += 1;
    }
  }
  return Parse(pass.parse.data(), count);
}

int MinMatchLengthFor(std::uint16_t estimate, std::int64_t file_size) {
  std::int32_t e = estimate;
  // Short files lower the estimate by up to 499.
  if (file_size < 100000) e = static_cast<std::int16_t>(e - static_cast<std::int32_t>((100000 - file_size) / 200));
  int m = e / 256;
  if (m < 3) m = 3;
  if (m > 6) m = 6;
  return m;
}

}  // namespace mekzo
