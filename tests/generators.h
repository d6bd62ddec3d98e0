// The tests' inputs: noise that does not pack, words and letters that do, and copies and
// runs for the matcher, each the same for the same seed on every run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace mekzo::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Bytes drawn evenly from the first `alphabet` values.
inline Bytes RandomBytes(std::size_t size, unsigned seed, unsigned alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng() % alphabet);
  return b;
}

// Bytes of a plain congruential sequence, the same on every host, for records the DOS
// stub unpacks.
inline Bytes Pattern(std::size_t size, std::uint32_t seed) {
  Bytes data(size);
  for (auto& b : data) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 23);
  return data;
}

// Bytes that do not pack, as text.
inline std::string Noise(std::size_t size, unsigned seed) {
  const Bytes b = RandomBytes(size, seed);
  return std::string(b.begin(), b.end());
}

// Text of a small vocabulary, with line ends: it packs well.
inline std::string Words(std::size_t size, unsigned seed) {
  static const char* const kWords[] = {"the ", "archive ", "packs ", "each ", "file ", "in ", "turn ",
                                       "and ", "keeps ", "its ", "name\n", "a ", "record ", "of "};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) s += kWords[rng() % std::size(kWords)];
  s.resize(size);
  return s;
}

// Text made letter by letter from one sentence, each letter a few places on from the last:
// it packs, but into a stream whose every stretch matters, so that damage shows.
inline std::string Letters(std::size_t size, unsigned seed) {
  static const char kSentence[] = "decoded ahead or in its turn, every file comes out the same ";
  std::mt19937 rng(seed);
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = kSentence[(i + rng() % 5) % (sizeof kSentence - 1)];
  return out;
}

// Copies of earlier stretches, runs, mutations and noise: long matches of every length,
// ending anywhere, also at the edges of the window.
inline Bytes RepetitiveBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) {
    const unsigned kind = static_cast<unsigned>(rng() % 10);
    if (kind < 4 && b.size() > 300) {
      const std::size_t back = 1 + rng() % std::min<std::size_t>(b.size(), 9000);
      const std::size_t len = 1 + rng() % 600;
      for (std::size_t k = 0; k < len; ++k) b.push_back(b[b.size() - back]);
    } else if (kind < 6) {
      b.insert(b.end(), 1 + rng() % 400, static_cast<std::uint8_t>(rng() % 4));
    } else if (kind < 7 && !b.empty()) {
      b[rng() % b.size()] ^= 1;
    } else {
      for (unsigned k = 1 + static_cast<unsigned>(rng() % 40); k != 0; --k)
        b.push_back(static_cast<std::uint8_t>('a' + rng() % 6));
    }
  }
  b.resize(n);
  return b;
}

}  // namespace mekzo::test
