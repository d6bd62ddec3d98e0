#include "pack/huffman.h"

#include <algorithm>

namespace mekzo {
namespace {

struct SortEntry {
  std::uint32_t count;
  std::uint16_t symbol;
};

struct Item {
  std::uint64_t weight;
  std::uint16_t node;  // 0..255 a leaf (its symbol), 256.. a group
};

// Up to this many nonzero counts, the sort follows them by comparisons; above, by
// counting sorts.
constexpr int kSparseSortLimit = 48;

// A stable counting sort of the n symbols `in` by key(s) < buckets into `out`; returns
// how many symbols have each key in `members` when asked.
template <class Key>
void CountingSort(const std::uint8_t* in, std::uint8_t* out, int n, unsigned buckets, Key key,
                  std::uint16_t* members = nullptr) {
  std::array<std::uint16_t, 257> start;
  std::fill_n(start.begin(), buckets + 1, std::uint16_t{0});
  for (int k = 0; k < n; ++k) ++start[key(in[k]) + 1];
  if (members != nullptr) std::copy(start.begin() + 1, start.begin() + 1 + buckets, members);
  for (unsigned b = 1; b < buckets; ++b) start[b] = static_cast<std::uint16_t>(start[b] + start[b - 1]);
  for (int k = 0; k < n; ++k) out[start[key(in[k])]++] = in[k];
}

struct DenseState {
  std::array<std::uint16_t, 256> slot;  // by place: the symbol there plus 1, 0 for a zero entry
  std::array<std::uint8_t, 256> place;  // by symbol
  std::array<std::uint8_t, 256> rank;   // by symbol: the rank of its count among the distinct counts
  std::array<std::uint16_t, 256> rank_start;  // where each rank begins in an order by count
  unsigned ranks;                             // how many distinct counts
  int n;
};

// The nonzero symbols sorted by count, equal counts in the order of their places.
void ByRank(const DenseState& d, std::uint8_t* out) {
  std::array<std::uint16_t, 256> start;
  std::copy_n(d.rank_start.begin(), d.ranks, start.begin());
  for (unsigned p = 0; p < 256; ++p) {
    if (d.slot[p] == 0) continue;
    const std::uint8_t s = static_cast<std::uint8_t>(d.slot[p] - 1);
    out[start[d.rank[s]]++] = s;
  }
}

// One pass of increment H over the nonzero entries: a stable counting sort by count from
// the order of the places, then one by residue class.
template <unsigned H>
void DensePass(DenseState& d) {
  std::array<std::uint8_t, 256> by_rank;
  std::array<std::uint8_t, 256> by_class;
  std::array<std::uint16_t, H> members;
  ByRank(d, by_rank.data());
  CountingSort(by_rank.data(), by_class.data(), d.n, H, [&d](std::uint8_t s) { return d.place[s] % H; },
               members.data());
  // The nonzero entries of class r take its last places, r + H * (slots - members + i).
  d.slot.fill(0);
  int k = 0;
  for (unsigned r = 0; r < H; ++r) {
    const unsigned slots = (256 - r + H - 1) / H;
    unsigned p = r + H * (slots - members[r]);
    for (unsigned i = 0; i < members[r]; ++i, p += H) {
      const std::uint8_t sym = by_class[k++];
      d.place[sym] = static_cast<std::uint8_t>(p);
      d.slot[p] = static_cast<std::uint16_t>(sym + 1);
    }
  }
}

// SortNonzero (below) of a dense set: counting sorts in place of comparisons that depend
// on the data.
int SortDense(std::span<const std::uint32_t, 256> counts, int n, std::array<SortEntry, 256>& out) {
  DenseState d;
  d.n = n;
  std::uint32_t most = 0;
  std::array<std::uint8_t, 256> a;
  for (int k = 0; k < n; ++k) {
    a[k] = static_cast<std::uint8_t>(out[k].symbol);
    most = std::max(most, out[k].count);
  }
  for (unsigned s = 0; s < 256; ++s) {
    d.place[s] = static_cast<std::uint8_t>(s);
    d.slot[s] = counts[s] != 0 ? static_cast<std::uint16_t>(s + 1) : 0;
  }

  // The ranks of the counts, from the symbols sorted by count a byte at a time.
  std::array<std::uint8_t, 256> b;
  for (unsigned shift = 0; shift < 32 && (most >> shift) != 0; shift += 8) {
    CountingSort(a.data(), b.data(), n, 256, [&counts, shift](std::uint8_t s) { return (counts[s] >> shift) & 0xFF; });
    a = b;
  }
  unsigned r = 0;
  d.rank[a[0]] = 0;
  d.rank_start[0] = 0;
  for (int k = 1; k < n; ++k) {
    if (counts[a[k]] != counts[a[k - 1]]) d.rank_start[++r] = static_cast<std::uint16_t>(k);
    d.rank[a[k]] = static_cast<std::uint8_t>(r);
  }
  d.ranks = r + 1;

  DensePass<40>(d);
  DensePass<13>(d);
  DensePass<4>(d);
  // The last pass, increment 1: by count, equal counts in the order of their places.
  ByRank(d, a.data());
  for (int k = 0; k < n; ++k) out[k] = {counts[a[k]], a[k]};
  return n;
}

// The order in which the diminishing-increment sort (increments 40, 13, 4, 1, strict
// comparison) leaves the 256 entries. Each pass of it is a stable insertion sort of every
// residue class mod h, so within a class the zero counts come first, in their order, and
// the nonzero ones follow sorted by count, equal counts in their order. A sparse set of
// counts is therefore sorted by following only its nonzero entries and the places they
// take; the zero entries need no order, as they get no codeword.
//
// Writes the nonzero entries to `out` in their final order and returns how many there are.
int SortNonzero(std::span<const std::uint32_t, 256> counts, std::array<SortEntry, 256>& out) {
  int n = 0;
  for (unsigned s = 0; s < 256; ++s) {
    out[n] = {counts[s], static_cast<std::uint16_t>(s)};
    n += counts[s] != 0;
  }

  if (n > kSparseSortLimit) return SortDense(counts, n, out);

  // Each key orders by residue class, then count, then place: places are unique, so the
  // order of the keys is the order of one pass. Its low byte carries the symbol, its next
  // byte the place.
  std::array<std::uint64_t, kSparseSortLimit> keys;
  std::array<std::uint8_t, kSparseSortLimit> place;
  for (int k = 0; k < n; ++k) place[k] = static_cast<std::uint8_t>(out[k].symbol);
  auto sort_keys = [&keys, n] {
    for (int i = 1; i < n; ++i) {
      const std::uint64_t taken = keys[i];
      int j = i - 1;
      while (j >= 0 && taken < keys[j]) {
        keys[j + 1] = keys[j];
        --j;
      }
      keys[j + 1] = taken;
    }
  };
  for (int h : {40, 13, 4}) {
    for (int k = 0; k < n; ++k) {
      const unsigned p = place[k];
      keys[k] = std::uint64_t{p % static_cast<unsigned>(h)} << 56 | std::uint64_t{counts[out[k].symbol]} << 16 |
                std::uint64_t{p} << 8 | out[k].symbol;
    }
    sort_keys();
    // The nonzero entries of class r take its last places, r + h * (slots - members + i).
    int k = 0;
    while (k < n) {
      const unsigned r = static_cast<unsigned>(keys[k] >> 56);
      int end = k;
      while (end < n && static_cast<unsigned>(keys[end] >> 56) == r) ++end;
      const unsigned slots = (256 - r + static_cast<unsigned>(h) - 1) / static_cast<unsigned>(h);
      const unsigned first_slot = slots - static_cast<unsigned>(end - k);
      for (int i = k; i < end; ++i) {
        out[i].symbol = static_cast<std::uint16_t>(keys[i] & 0xFF);
        place[i] = static_cast<std::uint8_t>(r + static_cast<unsigned>(h) * (first_slot + static_cast<unsigned>(i - k)));
      }
      k = end;
    }
  }
  // The last pass, increment 1: by count, equal counts in the order of their places.
  for (int k = 0; k < n; ++k)
    keys[k] = std::uint64_t{counts[out[k].symbol]} << 16 | std::uint64_t{place[k]} << 8 | out[k].symbol;
  sort_keys();
  for (int k = 0; k < n; ++k) {
    const unsigned s = static_cast<unsigned>(keys[k] & 0xFF);
    out[k] = {counts[s], static_cast<std::uint16_t>(s)};
  }
  return n;
}

}  // namespace

void HuffmanLengths(std::span<const std::uint32_t, 256> counts, std::span<std::uint8_t, 256> lengths) {
  // The increments and the strict comparison decide the order of equal counts, and with it
  // which of several equally good codes comes out.
  std::array<SortEntry, 256> sorted;
  const int leaves = SortNonzero(counts, sorted);

  std::fill(lengths.begin(), lengths.end(), std::uint8_t{0});
  if (leaves < 2) return;

  // The items in merge order: ascending weight, a group ahead of every item of its weight
  // that was there when it was made. Leaves are never put back, so the list is the leaves
  // in sorted order and the groups in their own such order, merged with a group going
  // first among equal weights. Groups are made with weights that never decrease, so the
  // groups in the order they were made fall into runs of equal weight, and each run leaves
  // the list newest first: the lightest run is a stack.
  std::array<Item, 256> groups;  // in the order they were made, but for the taken ones
  int made = 0;                  // groups[made] is where the next group goes
  int run = 0;                   // the lightest run not yet taken is groups[run, top)
  int top = 0;
  int run_end = 0;  // where the runs after it begin
  int leaf = 0;
  std::array<std::uint16_t, 512> parent;
  unsigned next_node = 256;
  auto take = [&]() -> Item {
    if (run < top && (leaf == leaves || groups[run].weight <= sorted[leaf].count)) {
      const Item g = groups[--top];
      if (top == run) {
        // The next run, up to the first group heavier than its first.
        run = top = run_end;
        while (top < made && groups[top].weight == groups[run].weight) ++top;
        run_end = top;
      }
      return g;
    }
    const SortEntry& e = sorted[leaf++];
    return {e.count, e.symbol};
  };
  for (int left = leaves; left >= 2; --left) {
    const Item a = take();
    const Item b = take();
    const std::uint16_t group = static_cast<std::uint16_t>(next_node++);
    parent[a.node] = group;
    parent[b.node] = group;
    const Item g{a.weight + b.weight, group};
    if (run == top) {
      // No group left: this one starts the lightest run.
      groups[made] = g;
      run = made;
      top = run_end = ++made;
    } else if (run_end == made) {
      // The lightest run is the last one: a group of its weight goes on top of it, a
      // heavier one starts the next run right above it.
      const bool same = g.weight == groups[run].weight;
      made = top;
      groups[made++] = g;
      if (same) top = made;
      run_end = same ? made : made - 1;
    } else {
      groups[made++] = g;
    }
  }

  // Groups are made after their parts, so depths follow from the last group backwards.
  std::array<std::uint8_t, 512> depth;
  const unsigned root = next_node - 1;
  depth[root] = 0;
  for (unsigned g = root; g-- > 256;) depth[g] = static_cast<std::uint8_t>(depth[parent[g]] + 1);
  for (int k = 0; k < leaves; ++k) {
    const std::uint16_t s = sorted[k].symbol;
    lengths[s] = static_cast<std::uint8_t>(depth[parent[s]] + 1);
  }
}

void HuffmanLengths(std::span<const std::uint16_t, 256> counts, std::span<std::uint8_t, 256> lengths) {
  std::array<std::uint32_t, 256> wide;
  std::copy(counts.begin(), counts.end(), wide.begin());
  HuffmanLengths(std::span<const std::uint32_t, 256>(wide), lengths);
}

CodeTable AssignCodes(std::span<const std::uint8_t> table) {
  CodeTable codes{};
  std::uint8_t next = 1;
  std::size_t at = 0;
  for (unsigned length = 0; at < table.size(); ++length) {
    const std::uint8_t n = table[at++];
    if (n > 0) {
      next = static_cast<std::uint8_t>(next - n);
      for (unsigned k = 0; k < n && at < table.size(); ++k) {
        codes[table[at++]] = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(next + k)};
      }
    }
    next = static_cast<std::uint8_t>(next * 2);
    if (next == 0) break;
  }
  return codes;
}

bool CodeTableFromLengths(std::span<const std::uint8_t, 256> lengths, CodeTable& codes) {
  DecodeTableBuffer table;
  const std::size_t size = BuildDecodeTable(lengths, table);
  if (size == 0) return false;
  codes = AssignCodes(std::span<const std::uint8_t>(table.data(), size));
  return true;
}

bool BuildCodeTable(std::span<const std::uint16_t, 256> counts, CodeTable& codes) {
  CodeLengths lengths;
  HuffmanLengths(counts, lengths);
  return CodeTableFromLengths(lengths, codes);
}

bool IsAllLengthEight(std::span<const std::uint8_t, 256> lengths) {
  return std::all_of(lengths.begin(), lengths.end(), [](std::uint8_t l) { return l == 8; });
}

}  // namespace mekzo
