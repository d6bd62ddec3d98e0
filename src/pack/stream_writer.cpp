#include "pack/stream_writer.h"

namespace mekzo {

void SmallAlphabetLengths(std::span<const std::uint32_t, 256> counts, unsigned limit,
                          std::span<std::uint8_t, 256> lengths) {
  std::array<std::uint32_t, 256> work;
  std::copy(counts.begin(), counts.end(), work.begin());
  for (;;) {
    HuffmanLengths(std::span<const std::uint32_t, 256>(work), lengths);
    if (*std::max_element(lengths.begin(), lengths.end()) <= limit) break;
    // Too long for its field: flatten the counts and build again.
    for (std::uint32_t& v : work) v = (v + 1) >> 1;
  }
  unsigned nonzero = 0;
  unsigned lone = 0;
  for (unsigned s = 0; s < 256; ++s) {
    if (work[s] != 0) {
      ++nonzero;
      lone = s;
    }
  }
  if (nonzero == 1) lengths[lone] = 1;
}

}  // namespace mekzo
