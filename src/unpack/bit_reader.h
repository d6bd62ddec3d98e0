// The bit reader of the coded stream: bits are read most significant first from byte
// spans that a source hands out one after another.
//
// The unread bits sit at the top of a 64-bit buffer. A refill normally loads eight bytes
// at once; near the end of a span it goes byte by byte and asks the source for the next
// span. When the source has nothing more, zero bytes are appended so that a lookup may
// always peek at a full index; `pad_bits` counts them, and a reader that has consumed any
// of them has run past the record's data (BitsOverrun).
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

namespace mekzo {

// A source hands out the record's data: Next() returns the next span, empty at the end
// of the data or on a read error (both end the file with "Eof occured").
template <class Source>
struct BitReader {
  Source* source = nullptr;
  const std::uint8_t* next = nullptr;
  const std::uint8_t* end = nullptr;
  std::uint64_t buffer = 0;  // unread bits at the top; below them zeros or the coming bytes
  unsigned count = 0;        // unread bits in the buffer, padding included
  unsigned pad_bits = 0;     // zero bits appended after the end of the data
  bool exhausted = false;    // the source has handed out its last span
};

template <class Source>
void StartBitReader(BitReader<Source>& br, Source& source) {
  br = BitReader<Source>{};
  br.source = &source;
}

inline std::uint64_t LoadBigEndian64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

template <class Source>
[[gnu::noinline]] void RefillBitsSlow(BitReader<Source>& br) {
  while (br.count < 56) {
    if (br.next == br.end) {
      if (!br.exhausted) {
        const std::span<const std::uint8_t> span = br.source->Next();
        if (!span.empty()) {
          br.next = span.data();
          br.end = span.data() + span.size();
          continue;
        }
        br.exhausted = true;
      }
      // Past the end: zeros, so that a peek stays defined. The callers check for an
      // overrun at least once per 4096 bytes of output and before every result.
      br.pad_bits += 8;
      br.count += 8;
      continue;
    }
    br.buffer |= std::uint64_t{*br.next++} << (56 - br.count);
    br.count += 8;
  }
}

// Afterwards 56 to 63 bits are unread (real or padding).
template <class Source>
inline void RefillBits(BitReader<Source>& br) {
  if (br.end - br.next >= 8) {
    // Bytes beyond the whole ones counted land below `count`; they are the bytes that
    // come next, so loading them again later changes nothing.
    br.buffer |= LoadBigEndian64(br.next) >> br.count;
    br.next += (63 - br.count) >> 3;
    br.count |= 56;
  } else {
    RefillBitsSlow(br);
  }
}

template <class Source>
inline bool BitsOverrun(const BitReader<Source>& br) {
  return br.count < br.pad_bits;
}

// Real (not padding) bits that are still unread.
template <class Source>
inline unsigned RealBitsLeft(const BitReader<Source>& br) {
  return br.count > br.pad_bits ? br.count - br.pad_bits : 0;
}

template <class Source>
inline void ConsumeBits(BitReader<Source>& br, unsigned n) {
  br.buffer <<= n;
  br.count -= n;
}

// The next n bits (1..32) as a number, first bit most significant. The caller refills
// first; reading past the end shows in BitsOverrun.
template <class Source>
inline std::uint32_t ReadBits(BitReader<Source>& br, unsigned n) {
  RefillBits(br);
  const auto v = static_cast<std::uint32_t>(br.buffer >> (64 - n));
  ConsumeBits(br, n);
  return v;
}

}  // namespace mekzo
