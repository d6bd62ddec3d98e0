#include "pack/huffman.h"

#include <algorithm>
#include <cstring>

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

}  // namespace

void HuffmanLengths(std::span<const std::uint32_t, 256> counts, std::span<std::uint8_t, 256> lengths) {
  std::array<SortEntry, 256> entries;
  for (unsigned s = 0; s < 256; ++s) entries[s] = {counts[s], static_cast<std::uint16_t>(s)};

  // The increments and the strict comparison decide the order of equal counts, and with it
  // which of several equally good codes comes out.
  for (int h : {40, 13, 4, 1}) {
    for (int i = h; i < 256; ++i) {
      const SortEntry taken = entries[i];
      int j = i - h;
      while (j >= 0 && taken.count < entries[j].count) {
        entries[j + h] = entries[j];
        j -= h;
      }
      entries[j + h] = taken;
    }
  }

  std::fill(lengths.begin(), lengths.end(), std::uint8_t{0});
  int first = 0;
  while (first < 256 && entries[first].count == 0) ++first;
  const int leaves = 256 - first;
  if (leaves < 2) return;

  // The item list stays in ascending weight order. Two items leave from its front, so a
  // new group is put in by moving the lighter items one place towards the front.
  std::array<Item, 256> list;
  for (int k = 0; k < leaves; ++k) list[k] = {entries[first + k].count, entries[first + k].symbol};
  std::array<std::uint16_t, 512> parent;
  int head = 0;
  const int size = leaves;
  unsigned next_node = 256;
  while (size - head >= 2) {
    const Item a = list[head];
    const Item b = list[head + 1];
    head += 2;
    const std::uint16_t group = static_cast<std::uint16_t>(next_node++);
    parent[a.node] = group;
    parent[b.node] = group;
    const std::uint64_t weight = a.weight + b.weight;
    // Ahead of the first remaining item whose weight is not below the group's.
    const Item* at = std::lower_bound(list.data() + head, list.data() + size, weight,
                                      [](const Item& item, std::uint64_t w) { return item.weight < w; });
    const int pos = static_cast<int>(at - list.data());
    std::memmove(&list[head - 1], &list[head], static_cast<std::size_t>(pos - head) * sizeof(Item));
    list[pos - 1] = {weight, group};
    --head;
  }

  // Groups are made after their parts, so depths follow from the last group backwards.
  std::array<std::uint8_t, 512> depth;
  const unsigned root = next_node - 1;
  depth[root] = 0;
  for (unsigned g = root; g-- > 256;) depth[g] = static_cast<std::uint8_t>(depth[parent[g]] + 1);
  for (int k = first; k < 256; ++k) {
    const std::uint16_t s = entries[k].symbol;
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
