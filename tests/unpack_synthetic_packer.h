// A small packer of the unpacker's own, for its tests and its benchmark before and
// beside the real one: greedy matches, one escape symbol for every context, an own code
// for every busy context and the shared code for the others. It makes choices of its own
// and writes streams that any conforming packer could write.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <queue>
#include <span>
#include <vector>

#include "unpack_stream.h"

namespace mekzo::test {

// Huffman code lengths of `counts` (any number of symbols), none longer than `limit`:
// the counts are flattened until the code fits. A lone symbol gets the length 1.
inline std::vector<std::uint8_t> LimitedHuffman(std::vector<std::uint64_t> counts, unsigned limit) {
  const std::size_t n = counts.size();
  std::vector<std::uint8_t> lengths(n, 0);
  std::vector<std::size_t> used;
  for (std::size_t s = 0; s < n; ++s)
    if (counts[s]) used.push_back(s);
  if (used.size() == 1) lengths[used[0]] = 1;
  if (used.size() <= 1) return lengths;
  for (;;) {
    using Node = std::pair<std::uint64_t, std::size_t>;
    std::priority_queue<Node, std::vector<Node>, std::greater<>> queue;
    std::vector<std::size_t> parent(2 * n, 0);
    std::size_t next = n;
    for (std::size_t s : used) queue.push({counts[s], s});
    while (queue.size() > 1) {
      const Node a = queue.top();
      queue.pop();
      const Node b = queue.top();
      queue.pop();
      parent[a.second] = parent[b.second] = next;
      queue.push({a.first + b.first, next++});
    }
    const std::size_t root = next - 1;
    unsigned longest = 0;
    for (std::size_t s : used) {
      unsigned depth = 0;
      for (std::size_t at = s; at != root; at = parent[at]) ++depth;
      lengths[s] = static_cast<std::uint8_t>(depth);
      longest = std::max(longest, depth);
    }
    if (longest <= limit) return lengths;
    for (std::size_t s : used) counts[s] = (counts[s] + 1) / 2;
  }
}

struct SyntheticStream {
  std::vector<std::uint8_t> bytes;
  StreamModel model;
};

// Packs `data` (at least one byte) with the given shortest match (3..6) and escape byte.
inline SyntheticStream SyntheticPack(std::span<const std::uint8_t> data, unsigned min_match = 4,
                                     std::uint8_t escape = 0, int match_depth = 64) {
  const unsigned longest_match = min_match + 254;
  std::vector<Item> items;
  std::vector<std::int64_t> head(1 << 16, -1), chain(data.size(), -1);
  auto hash = [&](std::size_t p) {
    return (data[p] | data[p + 1] << 8 | data[p + 2] << 16) * 2654435761u >> 16;
  };
  for (std::size_t p = 1; p < data.size();) {
    unsigned best = 0, best_distance = 0;
    if (p + 3 <= data.size()) {
      int depth = 0;
      for (std::int64_t q = head[hash(p)]; q >= 0 && p - q <= 8191 && depth < match_depth; q = chain[q], ++depth) {
        unsigned len = 0;
        while (len < longest_match && p + len < data.size() && data[q + len] == data[p + len]) ++len;
        if (len > best) best = len, best_distance = static_cast<unsigned>(p - q);
      }
    }
    const unsigned step = best >= min_match ? best : 1;
    if (best >= min_match) {
      items.push_back(Match(best - min_match + 1, best_distance));
    } else {
      items.push_back(Literal(data[p]));
    }
    for (unsigned i = 0; i < step; ++i, ++p) {
      if (p + 3 <= data.size()) {
        const auto h = hash(p);
        chain[p] = head[h];
        head[h] = static_cast<std::int64_t>(p);
      }
    }
  }

  // Counts per context, in the order the stream sends the symbols.
  std::vector<std::vector<std::uint64_t>> counts(259, std::vector<std::uint64_t>(256, 0));
  std::vector<std::uint8_t> out(data.begin(), data.begin() + 1);
  unsigned c = data[0];
  for (const Item& item : items) {
    if (!item.match) {
      ++counts[c][item.byte];
      if (item.byte == escape) ++counts[256][0];
      c = item.byte;
      out.push_back(item.byte);
      continue;
    }
    ++counts[c][escape];
    ++counts[256][item.code];
    ++counts[257][item.distance & 0xFF];
    ++counts[256][item.distance >> 8];
    const unsigned length = item.code + min_match - 1;
    for (unsigned i = 0; i < length; ++i) out.push_back(out[out.size() - item.distance]);
    c = out.back();
  }

  StreamModel m;
  m.all_raw = false;
  m.default_escape = escape;
  m.match_parameter = min_match - 2;
  std::vector<std::uint64_t> shared(256, 0);
  bool any_shared = false;
  for (unsigned ctx = 0; ctx < 256; ++ctx) {
    std::uint64_t total = 0;
    for (auto n : counts[ctx]) total += n;
    if (total >= 64) {
      m.classes[ctx] = 3;
    } else {
      m.classes[ctx] = 0;
      for (unsigned s = 0; s < 256; ++s) shared[s] += counts[ctx][s];
      any_shared = any_shared || total > 0;
    }
  }
  counts[258] = shared;
  m.classes[258] = any_shared ? 3 : 1;
  for (unsigned ctx = 256; ctx < 258; ++ctx) {
    const bool used = std::any_of(counts[ctx].begin(), counts[ctx].end(), [](auto n) { return n != 0; });
    m.classes[ctx] = used ? 3 : 1;
  }
  std::vector<std::uint64_t> length_counts(32, 0), class_counts(256, 0);
  for (unsigned ctx = 0; ctx < 259; ++ctx) {
    if (m.classes[ctx] == 3) {
      const auto lengths = LimitedHuffman(counts[ctx], 24);
      // 256 symbols of length 8 cannot be sent as a code: raw costs the same.
      if (std::all_of(lengths.begin(), lengths.end(), [](auto l) { return l == 8; })) {
        m.classes[ctx] = 1;
      } else if (std::all_of(lengths.begin(), lengths.end(), [](auto l) { return l == 0; })) {
        m.classes[ctx] = 1;  // nothing is sent in it
      } else {
        std::copy(lengths.begin(), lengths.end(), m.lengths[ctx].begin());
        for (auto l : lengths) ++length_counts[l];
      }
    }
    ++class_counts[m.classes[ctx]];
  }
  // Contexts left without a code of their own fall back to the shared one when it exists.
  const auto class_lengths = LimitedHuffman(class_counts, 7);
  std::copy(class_lengths.begin(), class_lengths.end(), m.class_lengths.begin());
  const auto la = LimitedHuffman(length_counts, 15);
  unsigned k = 0;
  for (unsigned v = 0; v < 32; ++v)
    if (la[v]) k = v;
  m.length_alphabet.assign(la.begin(), la.begin() + k + 1);

  SyntheticStream result;
  result.model = m;
  result.bytes = EncodeStream(m, data[0], items).bytes;
  return result;
}

}  // namespace mekzo::test
