#include "pack/first_pass.h"

namespace mekzo {

std::uint8_t LeastFrequentByte(std::span<const std::uint8_t> sample) {
  std::array<std::uint32_t, 256> counts{};
  for (std::uint8_t b : sample) ++counts[b];
  unsigned best = 0;
  for (unsigned v = 1; v < 256; ++v)
    if (counts[v] < counts[best]) best = v;
  return static_cast<std::uint8_t>(best);
}

std::uint16_t EstimateMinMatchLength(TrialWork& work, std::span<const std::uint8_t> padded_sample,
                                     std::size_t n) {
  ChainTables& chain = work.chain;
  chain.Reset();
  work.histogram.fill(0);
  const std::uint8_t* const data = padded_sample.data();
  unsigned maxlen = kTrialMaxLength;
  std::size_t p = 0;
  while (p < n) {
    if (n - p < maxlen) maxlen = static_cast<unsigned>(n - p);
    const std::uint32_t pos = static_cast<std::uint32_t>(p);
    const Match m = chain.Search(data + p, pos, maxlen, kTrialShortest);
    if (m.length != 0) {
      ++work.histogram[m.length - kTrialShortest];
      for (unsigned i = 1; i < m.length; ++i) chain.File(data + p + i, pos + i);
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
