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
  const DecodeStatus status = ReadCodingTables(br, t);
  if (status != DecodeStatus::kOk) return status;
  const unsigned bias = ReadBits(br, 3) + 1;  // MinMatchLength - 1
  const auto first = static_cast<std::uint8_t>(ReadBits(br, 8));

  std::uint8_t* block = OutputBlock(w);
  std::uint8_t* out = block + w.fill;
  std::uint8_t* block_end = block + OutputWindow::kBlock;
  *out++ = first;
  std::uint32_t remaining = size - 1;
  unsigned context = first;

  const std::uint32_t* const pool = LookupOf(t, 0);
  const std::uint32_t* lookup = LookupOf(t, t.slot_of[context]);
  const std::uint8_t* const escapes = t.escapes.data();
  const unsigned length_slot = t.slot_of[kLengthContext];
  const unsigned distance_slot = t.slot_of[kDistanceContext];

  // The reader's state lives in locals here: the output is written through byte
  // pointers, which might alias the reader's fields and would keep them in memory. The
  // helpers below are always inlined, so no local's address ever leaves the loop.
  std::uint64_t bits = br.buffer;
  unsigned count = br.count;
  const std::uint8_t* in = br.next;
  const std::uint8_t* in_end = br.end;
  auto save = [&]() __attribute__((always_inline)) {
    br.buffer = bits;
    br.count = count;
    br.next = in;
    br.end = in_end;
  };
  auto load = [&]() __attribute__((always_inline)) {
    bits = br.buffer;
    count = br.count;
    in = br.next;
    in_end = br.end;
  };
  auto refill = [&]() __attribute__((always_inline)) {
    if (in_end - in >= 8) [[likely]] {
      bits |= LoadBigEndian64(in) >> count;
      in += (63 - count) >> 3;
      count |= 56;
    } else {
      save();
      RefillBitsSlow(br);
      load();
    }
  };
  // The symbol of the code in `slot`, or kSymbolBad / kSymbolEof.
  auto decode = [&](unsigned slot) __attribute__((always_inline)) {
    const std::uint32_t entry = LookupOf(t, slot)[bits >> (64 - kLookupBits)];
    if (const unsigned length = entry & 0xF; length != 0) [[likely]] {
      bits <<= length;
      count -= length;
      return static_cast<int>(entry >> 24);
    }
    save();
    const int s = DecodeSymbolSlow(br, t, slot);
    load();
    return s;
  };
  // The window always shows what has been produced, also when decoding stops early.
  auto stop = [&](DecodeStatus result) __attribute__((always_inline)) {
    save();
    w.fill = static_cast<unsigned>(out - block);
    return result;
  };
  auto failed = [&](DecodeStatus result) __attribute__((always_inline)) {
    save();
    return stop(Failed(br, result));
  };
  // Hands the block to the sink; the reader must not have run past the data first, or
  // the flush would not have happened.
  auto flush = [&]() __attribute__((always_inline)) {
    save();
    if (BitsOverrun(br)) return DecodeStatus::kEndOfData;
    w.fill = static_cast<unsigned>(out - block);
    if (!FlushOutput(w, sink)) return DecodeStatus::kWriteFailed;
    block = OutputBlock(w);
    out = block;
    block_end = block + OutputWindow::kBlock;
    return DecodeStatus::kOk;
  };

  while (remaining != 0) {
    refill();
    std::uint32_t entry = lookup[bits >> (64 - kLookupBits)];
    if (const unsigned length = entry & 0xF; length != 0) [[likely]] {
      bits <<= length;
      count -= length;
    } else {
      const int s = decode(t.slot_of[context]);
      if (s < 0) return failed(s == kSymbolEof ? DecodeStatus::kEndOfData : DecodeStatus::kBadArchive);
      entry = static_cast<std::uint32_t>(s) << 24 | t.slot_of[s] * static_cast<std::uint32_t>(kLookupSize);
    }
    const unsigned symbol = entry >> 24;
    if (symbol == escapes[context]) [[unlikely]] {
      refill();
      const int code = decode(length_slot);
      if (code < 0) return failed(code == kSymbolEof ? DecodeStatus::kEndOfData : DecodeStatus::kBadArchive);
      if (code != 0) {
        refill();
        const int low = decode(distance_slot);
        if (low < 0) return failed(low == kSymbolEof ? DecodeStatus::kEndOfData : DecodeStatus::kBadArchive);
        refill();
        const int high = decode(length_slot);
        if (high < 0) return failed(high == kSymbolEof ? DecodeStatus::kEndOfData : DecodeStatus::kBadArchive);
        const unsigned length = static_cast<unsigned>(code) + bias;
        const unsigned distance = static_cast<unsigned>(high) << 8 | static_cast<unsigned>(low);
        // A copy never straddles a flush: it goes into the block whole.
        if (out + length > block_end) {
          if (const DecodeStatus flushed = flush(); flushed != DecodeStatus::kOk) return stop(flushed);
        }
        if (length > remaining) return failed(DecodeStatus::kBadArchive);
        // The source must be real output: not before the file's first byte, not beyond
        // the history and the block.
        const std::uint32_t produced = size - remaining;
        if (distance == 0 || distance > produced ||
            distance > OutputWindow::kHistory + static_cast<unsigned>(out - block)) {
          return failed(DecodeStatus::kBadArchive);
        }
        CopyMatch(out, distance, length);
        out += length;
        remaining -= length;
        context = out[-1];
        lookup = LookupOf(t, t.slot_of[context]);
        continue;
      }
      // The escape symbol followed by 0 is the escape symbol as a data byte.
    }
    if (out == block_end) [[unlikely]] {
      if (const DecodeStatus flushed = flush(); flushed != DecodeStatus::kOk) return stop(flushed);
    }
    *out++ = static_cast<std::uint8_t>(symbol);
    --remaining;
    context = symbol;
    lookup = pool + (entry & kNextTableMask);
  }
  save();
  return stop(BitsOverrun(br) ? DecodeStatus::kEndOfData : DecodeStatus::kOk);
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
