#include "pack/context_model.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace mekzo {
namespace {

inline void CountEvent(std::uint16_t& total, std::uint16_t& counter) {
  if (total >= kSaturatedTotal && counter != 0) return;
  ++counter;
  ++total;
}

inline std::int16_t Wrap16(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

// The escape symbol of a context: its rarest symbol, unless the EscapeByte is about as rare.
std::uint8_t ChooseEscape(std::span<const std::uint16_t, 256> counts, std::uint8_t escape_byte) {
  const std::uint8_t r = RarestSymbol(counts);
  return counts[r] + 2 >= counts[escape_byte] ? escape_byte : r;
}

std::int16_t OwnGain(std::uint16_t total, std::span<const std::uint16_t, 256> counts) {
  return Wrap16(std::int32_t{total} - EstimateOwnCost(total, counts) - 75);
}

// EstimateOwnCost of the counts with `extra` added to counts[r]; `seen` lists the symbols
// whose count is not 0.
std::uint16_t OwnCostWith(std::uint16_t total, std::span<const std::uint16_t, 256> counts,
                          std::span<const std::uint8_t> seen, unsigned r, std::uint16_t extra) {
  const bool r_added = counts[r] == 0 && extra != 0;  // r is not among `seen`
  const unsigned nonzero = static_cast<unsigned>(seen.size()) + (r_added ? 1 : 0);
  if (nonzero <= 1) return total;
  const unsigned top = QuarterLog(total) + 1;
  std::uint32_t sum = 0;
  for (const std::uint8_t s : seen) {
    const std::uint16_t c = s == r ? static_cast<std::uint16_t>(counts[s] + extra) : counts[s];
    if (c != 0) sum += std::uint32_t{c} * (top - QuarterLog(c));
  }
  if (r_added) sum += std::uint32_t{extra} * (top - QuarterLog(extra));
  return static_cast<std::uint16_t>((sum >> 5) + ((sum >> 4) & 1));
}

// SharedCodeCost of the counts with `extra` added to counts[e]; `seen` lists the symbols
// whose count is not 0.
std::optional<std::uint16_t> SharedCostWith(std::span<const std::uint8_t, 256> lengths,
                                            std::span<const std::uint16_t, 256> counts,
                                            std::span<const std::uint8_t> seen, unsigned e, std::uint16_t extra) {
  std::uint32_t sum = 0;
  bool uncodable = false;
  for (const std::uint8_t s : seen) {
    sum += std::uint32_t{lengths[s]} * counts[s];
    uncodable |= lengths[s] == 0;
  }
  if (extra != 0) {
    sum += std::uint32_t{lengths[e]} * extra;
    uncodable |= lengths[e] == 0;
  }
  if (uncodable) return std::nullopt;
  return static_cast<std::uint16_t>((sum >> 3) + ((sum >> 2) & 1));
}

// Lists the symbols that context c saw, in order, in m.seen[c]. Most contexts see few
// symbols: runs of eight zero counts are passed over whole.
void ListSeen(ContextModel& m, int c) {
  const std::uint16_t* const counts = m.stats[c].counts.data();
  std::uint8_t* const seen = m.seen[c].data();
  unsigned n = 0;
  for (unsigned g = 0; g < 256; g += 8) {
    std::uint64_t low;
    std::uint64_t high;
    std::memcpy(&low, counts + g, 8);
    std::memcpy(&high, counts + g + 4, 8);
    if ((low | high) == 0) continue;
    for (unsigned s = g; s < g + 8; ++s) {
      seen[n] = static_cast<std::uint8_t>(s);
      n += counts[s] != 0;
    }
  }
  m.seen_count[c] = static_cast<std::uint16_t>(n);
}

// RarestSymbol of context c once its symbols are listed: the first symbol it never saw,
// unless it saw them all.
std::uint8_t RarestListed(const ContextModel& m, int c) {
  const unsigned n = m.seen_count[c];
  if (n == 256) return RarestSymbol(m.stats[c].counts);
  unsigned k = 0;
  while (k < n && m.seen[c][k] == k) ++k;
  return static_cast<std::uint8_t>(k);
}

// Whether the code of `lengths` has a codeword for everything the stream sends in context
// c (not the shared one) once the classes and escape symbols are final: the symbols it
// counted, its escape symbol when it has escapes, and in the length context the 0 that
// follows a literal equal to its context's escape symbol. PrepareTables only ever added
// escapes to counts[escape symbol], so the counted symbols are the listed ones and that one.
bool CoversSent(const ContextModel& m, int c, std::span<const std::uint8_t, 256> lengths,
                bool length_zero_sent) {
  bool covered = true;
  const std::uint8_t* const seen = m.seen[c].data();
  for (unsigned k = 0, n = m.seen_count[c]; k < n; ++k) covered &= lengths[seen[k]] != 0;
  if (c < 256) {
    if (m.stats[c].escapes != 0) covered &= lengths[m.escape_symbols[c]] != 0;
  } else if (c == kLengthContext) {
    if (length_zero_sent) covered &= lengths[0] != 0;
  }
  return covered;
}

}  // namespace

void ResetContextModel(ContextModel& model, std::uint8_t escape_byte) {
  model.escape_byte = escape_byte;
  model.counts_exact = false;
  model.length_zeros_added = 0;
  // The counts of a context whose total is 0 are all 0 already; a work area used for the
  // first time holds anything.
  for (ContextStats& st : model.stats) {
    if (!model.zero_where_no_total || st.total != 0) {
      st = ContextStats{};
    } else {
      st.escapes = 0;
      st.gain = 0;
    }
  }
  model.zero_where_no_total = true;
  model.classes.fill(kClassAbsent);
  model.escape_symbols.fill(escape_byte);
  model.shared_lengths.fill(0);
  model.escape_literal.fill(false);
  model.escapes_in_counts.fill(false);
}

GatherResult GatherStatistics(ContextModel& model, std::span<const std::uint8_t> chunk, int budget) {
  const std::uint8_t escape = model.escape_byte;
  const std::uint8_t* const data = chunk.data();
  const std::size_t size = chunk.size();
  if (size == 0) return {budget, 0};
  std::uint8_t c = data[0];
  std::size_t at = 1;
  // Items are counted while they start at positions 1..budget.
  const std::size_t stop = budget <= 0 ? 1 : std::min(size, static_cast<std::size_t>(budget) + 1);
  ContextStats& lengths = model.stats[kLengthContext];
  ContextStats& distances = model.stats[kDistanceContext];
  while (at < stop) {
    const std::uint8_t x = data[at];
    ContextStats& st = model.stats[c];
    if (x != escape) {
      CountEvent(st.total, st.counts[x]);
      c = x;
      at += 1;
    } else if (at + 1 < size && data[at + 1] == 0) {
      CountEvent(st.total, st.counts[escape]);
      c = escape;
      at += 2;
    } else {
      if (at + 5 > size) break;  // never for a whole stream; the chunk stops short
      CountEvent(st.total, st.escapes);
      CountEvent(lengths.total, lengths.counts[data[at + 1]]);
      CountEvent(lengths.total, lengths.counts[data[at + 3]]);
      CountEvent(distances.total, distances.counts[data[at + 2]]);
      c = data[at + 4];
      at += 5;
    }
  }
  // Every byte consumed came off the budget.
  return {budget - static_cast<int>(at - 1), c};
}

void StatisticsPass::Feed(ContextModel& model, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t got = std::min<std::size_t>(1024, bytes.size());
    std::memcpy(chunk_.data() + carried_, bytes.data(), got);
    bytes = bytes.subspan(got);
    const std::size_t t = carried_ + got;
    if (t <= 5) {
      carried_ = t;
      continue;
    }
    const GatherResult r =
        GatherStatistics(model, std::span<const std::uint8_t>(chunk_.data(), t), static_cast<int>(t - 5));
    const std::size_t v = static_cast<std::size_t>(-r.remaining);
    // The last consumed byte and the bytes not yet consumed move to the front.
    std::memmove(chunk_.data(), chunk_.data() + t - 5 + v, 5);
    // The context goes on as the coder will see it: after an escaped literal that is the
    // EscapeByte, not the 0 byte that ends the item.
    chunk_[0] = r.context;
    carried_ = 5 - v;
  }
}

void StatisticsPass::Finish(ContextModel& model) {
  if (carried_ > 1) {
    GatherStatistics(model, std::span<const std::uint8_t>(chunk_.data(), carried_),
                     static_cast<int>(carried_ - 1));
  }
  carried_ = 0;
}

std::uint8_t RarestSymbol(std::span<const std::uint16_t, 256> counts) {
  // The smallest count, then the first symbol with it: two loops the compiler can widen.
  std::uint16_t least = counts[0];
  for (unsigned s = 1; s < 256; ++s) least = std::min(least, counts[s]);
  unsigned best = 0;
  while (counts[best] != least) ++best;
  return static_cast<std::uint8_t>(best);
}

unsigned QuarterLog(std::uint16_t x) {
  if (x == 0) return 0;
  const unsigned n = static_cast<unsigned>(std::bit_width(x));
  const unsigned d = ((unsigned{x} << 8) >> (n - 1)) - 256;
  return 4 * (n - 1) + (d + d / 2) / 64;
}

std::uint16_t EstimateOwnCost(std::uint16_t total, std::span<const std::uint16_t, 256> counts) {
  unsigned nonzero = 0;
  for (std::uint16_t c : counts) nonzero += c != 0;
  if (nonzero <= 1) return total;
  const unsigned top = QuarterLog(total) + 1;
  std::uint32_t sum = 0;
  for (std::uint16_t c : counts)
    if (c != 0) sum += std::uint32_t{c} * (top - QuarterLog(c));
  return static_cast<std::uint16_t>((sum >> 5) + ((sum >> 4) & 1));
}

std::optional<std::uint16_t> SharedCodeCost(std::span<const std::uint8_t, 256> lengths,
                                            std::span<const std::uint16_t, 256> counts) {
  std::uint32_t sum = 0;
  for (unsigned s = 0; s < 256; ++s) {
    if (counts[s] == 0) continue;
    if (lengths[s] == 0) return std::nullopt;
    sum += std::uint32_t{lengths[s]} * counts[s];
  }
  return static_cast<std::uint16_t>((sum >> 3) + ((sum >> 2) & 1));
}

void FinishStatistics(ContextModel& m) {
  const std::uint8_t escape = m.escape_byte;
  m.counts_exact = true;
  for (int c = 0; c < kSharedContext; ++c) m.counts_exact &= m.stats[c].total < kSaturatedTotal;
  m.length_zeros_added = 0;
  for (int i = 0; i < 256; ++i) {
    ContextStats& st = m.stats[i];
    if (st.total == 0) {
      m.escape_symbols[i] = escape;
      m.classes[i] = kClassAbsent;
      continue;
    }
    ListSeen(m, i);
    const std::uint8_t lowest = RarestListed(m, i);
    const std::uint8_t r = st.counts[lowest] + 2 >= st.counts[escape] ? escape : lowest;
    m.escape_symbols[i] = r;
    if (st.total < 75) {
      m.classes[i] = kClassRaw;
      st.gain = -1;
    } else {
      m.classes[i] = kClassShared;
      // The escapes counted as the escape symbol, without changing the counts.
      const std::span<const std::uint8_t> seen(m.seen[i].data(), m.seen_count[i]);
      st.gain = Wrap16(std::int32_t{st.total} - OwnCostWith(st.total, st.counts, seen, r, st.escapes) - 75);
    }
  }

  // Every literal equal to its context's escape symbol is followed by a 0 in the length
  // context. The sum is exact: on a long stream it can pass 16 bits.
  std::uint64_t z = 0;
  for (int i = 0; i < 256; ++i) z += m.stats[i].counts[m.escape_symbols[i]];
  ContextStats& lc = m.stats[kLengthContext];
  const std::int64_t t = lc.total;
  if (65535 - static_cast<std::int64_t>(z) > t) {
    lc.counts[0] = static_cast<std::uint16_t>(lc.counts[0] + z);
    lc.total = static_cast<std::uint16_t>(lc.total + z);
    m.length_zeros_added = static_cast<std::uint32_t>(z);
  } else if (lc.counts[0] == 0) {
    lc.counts[0] = static_cast<std::uint16_t>(65535 - t);
    lc.total = 65535;
    m.length_zeros_added = static_cast<std::uint32_t>(65535 - t);
  }

  for (int c : {kLengthContext, kDistanceContext}) {
    ContextStats& st = m.stats[c];
    if (st.total == 0) {
      m.classes[c] = kClassAbsent;
    } else {
      m.classes[c] = kClassShared;
      st.gain = OwnGain(st.total, st.counts);
    }
  }

  for (int c : {kLengthContext, kDistanceContext}) ListSeen(m, c);
}

void MergeShared(ContextModel& m, int a) {
  // Exact sums; should they pass 16 bits, every value is scaled down by the smallest power
  // of two that brings the total within 16 bits, no nonzero value dropping to 0.
  std::array<std::uint32_t, 256> counts{};
  std::uint32_t escapes = 0;
  std::uint32_t total = 0;
  // A member has been through FinishStatistics: its listed symbols are the ones it counted.
  for (int c = 0; c < kSharedContext; ++c) {
    if (m.classes[c] > a) continue;
    const ContextStats& st = m.stats[c];
    const std::uint8_t* const seen = m.seen[c].data();
    for (unsigned k = 0, n = m.seen_count[c]; k < n; ++k) counts[seen[k]] += st.counts[seen[k]];
    escapes += st.escapes;
    total += st.total;
  }
  if (total > 65535) {
    auto scaled = [](std::uint32_t v, unsigned k) { return v == 0 ? 0u : std::max(1u, v >> k); };
    unsigned k = 1;
    std::uint32_t sum = 0;
    for (;; ++k) {
      sum = scaled(escapes, k);
      for (std::uint32_t v : counts) sum += scaled(v, k);
      if (sum <= 65535) break;
    }
    for (std::uint32_t& v : counts) v = scaled(v, k);
    escapes = scaled(escapes, k);
    total = sum;
  }
  ContextStats& sh = m.stats[kSharedContext];
  sh.total = static_cast<std::uint16_t>(total);
  sh.escapes = static_cast<std::uint16_t>(escapes);
  sh.gain = 0;
  for (unsigned s = 0; s < 256; ++s) sh.counts[s] = static_cast<std::uint16_t>(counts[s]);
}

void SelectClasses(ContextModel& m, int a) {
  MergeShared(m, a);
  ContextStats& sh = m.stats[kSharedContext];
  const std::uint8_t e = ChooseEscape(sh.counts, m.escape_byte);
  m.escape_symbols[kSharedContext] = e;
  sh.counts[e] = static_cast<std::uint16_t>(sh.counts[e] + sh.escapes);  // kept: it is the shared code
  HuffmanLengths(std::span<const std::uint16_t, 256>(sh.counts), m.shared_lengths);
  if (sh.total == 0) {
    m.classes[kSharedContext] = kClassAbsent;
  } else {
    sh.gain = OwnGain(sh.total, sh.counts);
    m.classes[kSharedContext] = sh.gain > 0 ? kClassOwn : kClassRaw;
  }

  for (int i = 0; i < kSharedContext; ++i) {
    if (m.classes[i] == kClassAbsent) continue;
    const ContextStats& st = m.stats[i];
    // The context's escapes count as the shared escape symbol for the moment.
    const std::span<const std::uint8_t> seen(m.seen[i].data(), m.seen_count[i]);
    const std::optional<std::uint16_t> cost = SharedCostWith(m.shared_lengths, st.counts, seen, e, st.escapes);
    const std::int16_t b = cost ? Wrap16(std::int32_t{st.total} - *cost - 1) : std::int16_t{-1};
    if (b <= 0 && st.gain < 0) {
      m.classes[i] = kClassRaw;
    } else if (b > st.gain) {
      m.classes[i] = kClassShared;
    } else {
      m.classes[i] = kClassOwn;
    }
  }
}

void PrepareTables(ContextModel& m) {
  ++m.tables_serial;
  if (m.classes[kSharedContext] == kClassRaw) {
    for (int c = 0; c < kSharedContext; ++c)
      if (m.classes[c] == kClassShared) m.classes[c] = kClassRaw;
    m.classes[kSharedContext] = kClassAbsent;
  }

  for (int i = 0; i < 256; ++i) {
    ContextStats& st = m.stats[i];
    m.escapes_in_counts[i] = m.classes[i] != kClassShared;
    if (m.classes[i] == kClassShared) {
      m.escape_symbols[i] = m.escape_symbols[kSharedContext];
      m.escape_literal[i] = st.counts[m.escape_symbols[i]] != 0;
    } else {
      m.escape_literal[i] = st.counts[m.escape_symbols[i]] != 0;
      // For good: an own code gives the escape symbol a codeword.
      std::uint16_t& c = st.counts[m.escape_symbols[i]];
      c = static_cast<std::uint16_t>(c + st.escapes);
    }
  }

  // Symbols with a count in an own code of a byte context (the listed ones and the escape
  // symbol its escapes were added to) or of the shared context.
  std::array<bool, 256> used{};
  for (int j = 0; j < 256; ++j) {
    if (m.classes[j] != kClassOwn) continue;
    const std::uint8_t* const seen = m.seen[j].data();
    for (unsigned k = 0, n = m.seen_count[j]; k < n; ++k) used[seen[k]] = true;
    if (m.stats[j].escapes != 0) used[m.escape_symbols[j]] = true;
  }
  if (m.classes[kSharedContext] == kClassOwn) {
    for (unsigned s = 0; s < 256; ++s) used[s] |= m.stats[kSharedContext].counts[s] != 0;
  }
  for (int i = 0; i < 256; ++i)
    if (m.classes[i] == kClassAbsent && used[i]) m.classes[i] = kClassRaw;

  // A context goes raw when its code cannot carry what the stream sends in it: a symbol
  // without codeword (the usual case: a 0 in the length context after a literal equal to a
  // shared context's escape symbol, which the statistics counted with another one), or a
  // code giving all 256 symbols length 8, which the table header cannot express. Each
  // round judges every context by the classes as they stand, then changes them together.
  // The own codes no longer change: their lengths are kept for the stream writer.
  for (int c = 0; c < kSharedContext; ++c) {
    if (m.classes[c] == kClassOwn)
      HuffmanLengths(std::span<const std::uint16_t, 256>(m.stats[c].counts), m.own_lengths[c]);
  }
  m.own_lengths[kSharedContext] = m.shared_lengths;
  for (;;) {
    std::array<std::uint8_t, kContextCount> next = m.classes;
    const bool shared_unsendable =
        m.classes[kSharedContext] == kClassOwn && IsAllLengthEight(m.shared_lengths);
    if (shared_unsendable) next[kSharedContext] = kClassAbsent;
    bool length_zero_sent = false;
    for (int i = 0; i < 256; ++i) length_zero_sent |= m.classes[i] != kClassAbsent && m.escape_literal[i];
    for (int c = 0; c < kSharedContext; ++c) {
      bool sound = true;
      if (m.classes[c] == kClassOwn) {
        const CodeLengths& own = m.own_lengths[c];
        sound = !IsAllLengthEight(own) && CoversSent(m, c, own, length_zero_sent);
      } else if (m.classes[c] == kClassShared) {
        sound = !shared_unsendable && CoversSent(m, c, m.shared_lengths, length_zero_sent);
      }
      if (!sound) next[c] = kClassRaw;
    }
    if (next == m.classes) break;
    m.classes = next;
  }
}

}  // namespace mekzo
