// Hand-made coded streams for the unpacker's tests: a bit writer, the canonical code
// values of a set of code lengths, and an encoder that writes a table header and items
// from an explicit model, so that tests can build streams the packer never writes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace mekzo::test {

struct BitWriter {
  std::vector<std::uint8_t> bytes;
  std::uint64_t pending = 0;
  unsigned pending_bits = 0;

  // n bits of v (n up to 32), most significant first.
  void Put(std::uint64_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) {
      pending = pending << 1 | ((v >> i) & 1);
      if (++pending_bits == 8) {
        bytes.push_back(static_cast<std::uint8_t>(pending));
        pending = 0;
        pending_bits = 0;
      }
    }
  }
  // Completes the last byte with the leading bits of 00001000, as the packer does.
  std::vector<std::uint8_t> Finish() {
    if (pending_bits != 0) Put(8, 8 - pending_bits);
    return bytes;
  }
};

inline std::vector<std::uint8_t> Bits(std::initializer_list<std::pair<std::uint64_t, unsigned>> fields) {
  BitWriter w;
  for (auto [v, n] : fields) w.Put(v, n);
  return w.Finish();
}

struct Codeword {
  std::uint32_t value = 0;
  unsigned length = 0;  // 0: no codeword
};
using Lengths = std::array<std::uint8_t, 256>;
using CodewordTable = std::array<Codeword, 256>;

// At each length the codewords take the numerically largest values that the shorter ones
// leave free, in ascending symbol order: a(1) = 2, a(L+1) = 2 * (a(L) - n(L)), and the
// n(L) symbols of length L get a(L) - n(L) .. a(L) - 1.
inline CodewordTable CanonicalCode(const Lengths& lengths) {
  CodewordTable code{};
  std::uint64_t available = 2;
  for (unsigned length = 1; length <= 31; ++length) {
    unsigned n = 0;
    for (unsigned s = 0; s < 256; ++s) n += lengths[s] == length;
    std::uint64_t next = available - n;
    for (unsigned s = 0; s < 256; ++s) {
      if (lengths[s] == length) code[s] = {static_cast<std::uint32_t>(next++), length};
    }
    available = 2 * (available - n);
  }
  return code;
}

struct StreamModel {
  bool all_raw = true;
  Lengths class_lengths{};  // lengths of the class values 0..3 (only those four count)
  std::array<std::uint8_t, 259> classes{};
  std::uint8_t default_escape = 0;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> exceptions;  // (escape symbol, context)
  std::vector<std::uint8_t> length_alphabet;  // lengths of the values 0..k, k + 1 entries
  std::array<Lengths, 259> lengths{};         // the code lengths of each context of class own
  unsigned match_parameter = 2;               // MinMatchLength - 2
  StreamModel() { classes.fill(1); }
};

struct Item {
  bool match = false;
  std::uint8_t byte = 0;   // a literal
  unsigned code = 0;       // a match: length code 1..255
  unsigned distance = 0;   // and distance (the high byte may be any value here)
};
inline Item Literal(std::uint8_t b) { return Item{false, b, 0, 0}; }
inline Item Match(unsigned code, unsigned distance) { return Item{true, 0, code, distance}; }

struct EncodedStream {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> output;  // what decoding gives, as far as the items are valid
};

// Writes the table header of `m`, the match parameter, `first` and the items.
inline EncodedStream EncodeStream(const StreamModel& m, std::uint8_t first,
                                  const std::vector<Item>& items) {
  BitWriter w;
  std::array<std::uint8_t, 256> escapes;
  escapes.fill(m.default_escape);
  for (auto [e, c] : m.exceptions) escapes[c] = e;

  w.Put(m.all_raw ? 1 : 0, 1);
  if (!m.all_raw) {
    for (int v = 0; v < 4; ++v) w.Put(m.class_lengths[v], 3);
    const CodewordTable class_code = CanonicalCode(m.class_lengths);
    for (unsigned c = 0; c < 259; ++c) w.Put(class_code[m.classes[c]].value, class_code[m.classes[c]].length);
  }
  w.Put(1, 1);
  w.Put(m.default_escape, 8);
  for (auto [e, c] : m.exceptions) {
    w.Put(1, 1);
    w.Put(e, 8);
    w.Put(c, 8);
  }
  w.Put(0, 1);
  std::array<CodewordTable, 259> codes{};
  std::array<bool, 259> coded{};
  if (!m.all_raw) {
    w.Put(m.length_alphabet.size() - 1, 5);
    Lengths la{};
    for (std::size_t v = 0; v < m.length_alphabet.size(); ++v) {
      w.Put(m.length_alphabet[v], 4);
      la[v] = m.length_alphabet[v];
    }
    const CodewordTable length_code = CanonicalCode(la);
    for (unsigned c = 0; c < 259; ++c) {
      if (m.classes[c] != 3) continue;
      for (unsigned s = 0; s < 256; ++s) {
        if ((c < 256 || c == 258) && m.classes[s] == 2) continue;
        const Codeword cw = length_code[m.lengths[c][s]];
        w.Put(cw.value, cw.length);
      }
      codes[c] = CanonicalCode(m.lengths[c]);
      coded[c] = true;
    }
    for (unsigned c = 0; c < 258; ++c) {
      if (m.classes[c] == 0 && coded[258]) {
        codes[c] = codes[258];
        coded[c] = true;
      }
    }
  }
  auto send = [&](unsigned s, unsigned c) {
    if (coded[c]) {
      w.Put(codes[c][s].value, codes[c][s].length);
    } else {
      w.Put(s, 8);
    }
  };
  w.Put(m.match_parameter, 3);
  w.Put(first, 8);
  EncodedStream e;
  e.output.push_back(first);
  unsigned c = first;
  for (const Item& item : items) {
    if (!item.match) {
      send(item.byte, c);
      if (item.byte == escapes[c]) send(0, 256);
      e.output.push_back(item.byte);
      c = item.byte;
      continue;
    }
    send(escapes[c], c);
    send(item.code, 256);
    send(item.distance & 0xFF, 257);
    send(item.distance >> 8, 256);
    const unsigned length = item.code + m.match_parameter + 1;
    for (unsigned i = 0; i < length; ++i) {
      const std::size_t at = e.output.size();
      e.output.push_back(item.distance >= 1 && item.distance <= at ? e.output[at - item.distance] : 0);
    }
    c = e.output.back();
  }
  e.bytes = w.Finish();
  return e;
}

// A random complete code over `symbols` (at least one; one symbol gets the length 1),
// every length at most `max_length`: leaves are split at random until there are enough.
inline Lengths RandomCompleteCode(std::mt19937& rng, const std::vector<unsigned>& symbols,
                                  unsigned max_length) {
  Lengths lengths{};
  if (symbols.size() == 1) {
    lengths[symbols[0]] = 1;
    return lengths;
  }
  std::vector<unsigned> depths{0};
  while (depths.size() < symbols.size()) {
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < depths.size(); ++i)
      if (depths[i] < max_length) open.push_back(i);
    // Splitting the deepest leaf now and then makes long codewords likely.
    std::size_t pick = open[rng() % open.size()];
    if (rng() % 3 == 0) {
      for (std::size_t i : open)
        if (depths[i] > depths[pick]) pick = i;
    }
    const unsigned d = depths[pick] + 1;
    depths[pick] = d;
    depths.push_back(d);
  }
  for (std::size_t i = 0; i < symbols.size(); ++i) lengths[symbols[i]] = static_cast<std::uint8_t>(depths[i]);
  return lengths;
}

}  // namespace mekzo::test

namespace mekzo::test {

// Gives the model a class code over the classes it uses and a length alphabet over the
// lengths it sends, both complete and random.
inline void CompleteModel(StreamModel& m, std::mt19937& rng) {
  if (m.all_raw) return;
  std::vector<unsigned> classes_used;
  for (unsigned v = 0; v < 4; ++v) {
    for (auto c : m.classes)
      if (c == v) {
        classes_used.push_back(v);
        break;
      }
  }
  m.class_lengths = RandomCompleteCode(rng, classes_used, 7);
  std::array<bool, 32> used{};
  bool any = false;
  for (unsigned c = 0; c < 259; ++c) {
    if (m.classes[c] != 3) continue;
    for (unsigned s = 0; s < 256; ++s) {
      if ((c < 256 || c == 258) && m.classes[s] == 2) continue;
      used[m.lengths[c][s]] = true;
      any = true;
    }
  }
  m.length_alphabet = {0};
  if (!any) return;
  std::vector<unsigned> values;
  for (unsigned v = 0; v < 32; ++v)
    if (used[v]) values.push_back(v);
  std::shuffle(values.begin(), values.end(), rng);
  const Lengths la = RandomCompleteCode(rng, values, 15);
  unsigned k = 0;
  for (unsigned v = 0; v < 32; ++v)
    if (la[v]) k = v;
  m.length_alphabet.assign(la.begin(), la.begin() + k + 1);
}

}  // namespace mekzo::test
