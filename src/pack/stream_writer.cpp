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

std::optional<std::uint64_t> PredictCodedLength(const ContextModel& m, unsigned min_match, StreamWork& w) {
  w.header_model = nullptr;
  if (!m.counts_exact) return std::nullopt;
  w.header.Clear();
  if (!stream_detail::WriteHeader(m, min_match, w, w.header)) return std::nullopt;
  w.header_model = &m;
  w.header_serial = m.tables_serial;
  w.header_min_match = min_match;
  std::uint64_t bits = w.header.BitsWritten() + 8;  // the header, then the first byte
  const CodeEntry* const lengths = w.table[kLengthContext];
  for (int c = 0; c < 256; ++c) {
    const ContextStats& st = m.stats[c];
    if (st.total == 0) continue;  // nothing counted, nothing sent
    const CodeEntry* const code = w.table[c];
    const std::uint8_t e = m.escape_symbols[c];
    const bool escapes_in_counts = m.escapes_in_counts[c];
    // The counts are nonzero for the listed symbols, and for the escape symbol where
    // the escapes were added to a count that was 0.
    const std::uint8_t* const seen = m.seen[c].data();
    for (unsigned k = 0, n = m.seen_count[c]; k < n; ++k)
      bits += std::uint64_t{st.counts[seen[k]]} * code[seen[k]].length;
    if (!escapes_in_counts || st.counts[e] == st.escapes) bits += std::uint64_t{st.escapes} * code[e].length;
    // Every literal equal to the escape symbol is followed by a 0 in the length context.
    const std::uint32_t literals_e = st.counts[e] - (escapes_in_counts ? st.escapes : 0u);
    bits += std::uint64_t{literals_e} * lengths[0].length;
  }
  // Length codes and distance high bytes, without the zeros the statistics added.
  const ContextStats& lc = m.stats[kLengthContext];
  for (unsigned s = 0; s < 256; ++s) {
    const std::uint32_t n = s == 0 ? lc.counts[0] - m.length_zeros_added : lc.counts[s];
    bits += std::uint64_t{n} * lengths[s].length;
  }
  const ContextStats& dc = m.stats[kDistanceContext];
  for (unsigned s = 0; s < 256; ++s) bits += std::uint64_t{dc.counts[s]} * w.table[kDistanceContext][s].length;
  return (bits + 7) / 8;
}

}  // namespace mekzo
