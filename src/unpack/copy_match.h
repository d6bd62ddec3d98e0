// The copy of a match from the output history.
#pragma once

#include <cstdint>
#include <cstring>

namespace mekzo {

// Appends `length` bytes that begin `distance` bytes before `dst`. Byte by byte in
// ascending order this repeats the last `distance` bytes when the distance is shorter
// than the length; words give the same result as long as a word's source lies wholly
// before its destination. May write up to 31 bytes past the end. No library call: the
// decoding loop that uses it keeps its state in registers only while it calls nothing.
inline void CopyMatch(std::uint8_t* dst, unsigned distance, unsigned length) {
  const std::uint8_t* src = dst - distance;
  if (distance >= 16) {
    // Most matches are short: the first 32 bytes without a loop, 16 at a time, each
    // from bytes that are complete before it.
    std::memcpy(dst, src, 16);
    std::memcpy(dst + 16, src + 16, 16);
    for (unsigned done = 32; done < length; done += 16) std::memcpy(dst + done, src + done, 16);
  } else if (distance >= 8) {
    for (unsigned done = 0; done < length; done += 8) std::memcpy(dst + done, src + done, 8);
  } else if (distance == 1) {
    // One byte repeated: eight of it at a time.
    const std::uint64_t run = std::uint64_t{src[0]} * 0x0101010101010101u;
    for (unsigned done = 0; done < length; done += 8) std::memcpy(dst + done, &run, 8);
  } else {
    for (unsigned i = 0; i < length; ++i) dst[i] = src[i];
  }
}

// Appends the match at `out`, moves `out` past it and returns its last byte, the next
// context. When the source does not overlap the copy, that byte is read from the source,
// so that the next lookup need not wait for the copy's stores.
[[gnu::always_inline]] inline unsigned AppendMatch(std::uint8_t*& out, unsigned distance, unsigned length) {
  unsigned last = distance >= length ? (out - distance)[length - 1] : 0;
  CopyMatch(out, distance, length);
  out += length;
  if (distance < length) last = out[-1];
  return last;
}

}  // namespace mekzo
