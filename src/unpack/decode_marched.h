// The inverse of both packing stages in one loop: symbols are decoded in the context of
// the byte produced last, an escape symbol introduces either the escape byte itself or a
// match that is copied from the output history.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "unpack/bit_reader.h"
#include "unpack/decode_status.h"
#include "unpack/decode_tables.h"
#include "unpack/output_window.h"

namespace mekzo {

// Appends `length` bytes that begin `distance` bytes before `dst`. Byte by byte in
// ascending order this repeats the last `distance` bytes when the distance is shorter
// than the length; words give the same result as long as a word's source lies wholly
// before its destination. May write up to 7 bytes past the end.
inline void CopyMatch(std::uint8_t* dst, unsigned distance, unsigned length) {
  const std::uint8_t* src = dst - distance;
  if (distance >= 8) {
    for (unsigned done = 0; done < length; done += 8) std::memcpy(dst + done, src + done, 8);
  } else if (distance == 1) {
    std::memset(dst, src[0], length);
  } else {
    for (unsigned i = 0; i < length; ++i) dst[i] = src[i];
  }
}

// Decodes the coded stream of one method-1 record from its first bit: the table header,
// the match parameter, the first byte and the items, until `size` bytes are produced.
// Output goes into `window`, whose full blocks are flushed to `sink` as they fill; the
// caller flushes the last block. The window is empty with a history of zeros at the start.
template <class Source, class Sink>
DecodeStatus DecodeMarched(Source& source, Sink& sink, CodingTables& t, OutputWindow& w,
                           std::uint32_t size) {
  BitReader<Source> br;
  StartBitReader(br, source);
  // A coded stream always carries at least its first byte.
  if (size == 0) return DecodeStatus::kBadArchive;
  DecodeStatus status = ReadCodingTables(br, t);
  if (status != DecodeStatus::kOk) return status;
  const unsigned bias = ReadBits(br, 3) + 1;  // MinMatchLength - 1
  const auto first = static_cast<std::uint8_t>(ReadBits(br, 8));

  std::uint8_t* const block = OutputBlock(w);
  constexpr unsigned kBlock = OutputWindow::kBlock;
  unsigned fill = w.fill;
  block[fill++] = first;
  std::uint32_t remaining = size - 1;
  unsigned context = first;
  const SymbolCode* const codes = t.codes.data();
  const std::uint8_t* const escapes = t.escapes.data();
  // The window always shows what has been produced, also when decoding stops early.
  auto stop = [&](DecodeStatus result) {
    w.fill = fill;
    return result;
  };

  while (remaining != 0) {
    RefillBits(br);
    int symbol = DecodeSymbol(br, codes[context]);
    if (symbol < 0) return stop(SymbolFailed(br, symbol));
    if (symbol == escapes[context]) {
      RefillBits(br);
      const int code = DecodeSymbol(br, codes[kLengthContext]);
      if (code < 0) return stop(SymbolFailed(br, code));
      if (code != 0) {
        RefillBits(br);
        const int low = DecodeSymbol(br, codes[kDistanceContext]);
        if (low < 0) return stop(SymbolFailed(br, low));
        RefillBits(br);
        const int high = DecodeSymbol(br, codes[kLengthContext]);
        if (high < 0) return stop(SymbolFailed(br, high));
        const unsigned length = static_cast<unsigned>(code) + bias;
        const unsigned distance = static_cast<unsigned>(high) << 8 | static_cast<unsigned>(low);
        // A copy never straddles a flush: it goes into the block whole.
        if (fill + length > kBlock) {
          if (BitsOverrun(br)) return stop(DecodeStatus::kEndOfData);
          w.fill = fill;
          if (!FlushOutput(w, sink)) return DecodeStatus::kWriteFailed;
          fill = 0;
        }
        if (length > remaining) return stop(Failed(br, DecodeStatus::kBadArchive));
        // The source must be real output: not before the file's first byte, not beyond
        // the history.
        const std::uint32_t produced = size - remaining;
        if (distance == 0 || distance > produced || distance > OutputWindow::kHistory + fill) {
          return stop(Failed(br, DecodeStatus::kBadArchive));
        }
        CopyMatch(block + fill, distance, length);
        fill += length;
        remaining -= length;
        context = block[fill - 1];
        continue;
      }
      // The escape symbol followed by 0 is the escape symbol as a data byte.
    }
    if (fill == kBlock) {
      if (BitsOverrun(br)) return stop(DecodeStatus::kEndOfData);
      w.fill = fill;
      if (!FlushOutput(w, sink)) return DecodeStatus::kWriteFailed;
      fill = 0;
    }
    block[fill++] = static_cast<std::uint8_t>(symbol);
    --remaining;
    context = static_cast<unsigned>(symbol);
  }
  w.fill = fill;
  return BitsOverrun(br) ? DecodeStatus::kEndOfData : DecodeStatus::kOk;
}

// Copies a stored record's `size` bytes from the source into the window, flushing every
// full block before the next byte, as the coded path does.
template <class Source, class Sink>
DecodeStatus CopyStored(Source& source, Sink& sink, OutputWindow& w, std::uint32_t size) {
  std::uint32_t remaining = size;
  while (remaining != 0) {
    const std::span<const std::uint8_t> span = source.Next();
    if (span.empty()) return DecodeStatus::kEndOfData;
    std::size_t at = 0;
    while (at < span.size() && remaining != 0) {
      if (w.fill == OutputWindow::kBlock && !FlushOutput(w, sink)) return DecodeStatus::kWriteFailed;
      const std::size_t n = std::min<std::size_t>(
          {span.size() - at, remaining, OutputWindow::kBlock - w.fill});
      std::memcpy(OutputBlock(w) + w.fill, span.data() + at, n);
      w.fill += static_cast<unsigned>(n);
      at += n;
      remaining -= static_cast<std::uint32_t>(n);
    }
  }
  return DecodeStatus::kOk;
}

}  // namespace mekzo
