// The inverse of both packing stages in one loop: symbols are decoded in the context of
// the byte produced last, an escape symbol introduces either the escape byte itself or a
// match that is copied from the output history.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "unpack/bit_reader.h"
#include "unpack/decode_status.h"
#include "unpack/copy_match.h"
#include "unpack/decode_tables.h"
#include "unpack/fast_tokens.h"
#include "unpack/output_window.h"

namespace mekzo {

// From this initial size on, the lookups take two literals at once where they fit. A
// smaller record decodes too few symbols in each context to repay building them.
inline constexpr std::uint32_t kPairLiteralsFrom = 65536;

namespace marched_detail {

// DecodeMarched with literals paired in the lookups or not: the loop that takes single
// literals does less for each.
template <bool kPaired, class Source, class Sink>
DecodeStatus Decode(Source& source, Sink& sink, CodingTables& t, OutputWindow& w, std::uint32_t size) {
  BitReader<Source> br;
  StartBitReader(br, source);
  // A coded stream always carries at least its first byte.
  if (size == 0) return DecodeStatus::kBadArchive;
  const DecodeStatus status = ReadCodingTables(br, t, kPaired);
  if (status != DecodeStatus::kOk) return status;
  const unsigned bias = ReadBits(br, 3) + 1;  // MinMatchLength - 1
  const auto first = static_cast<std::uint8_t>(ReadBits(br, 8));

  // The window: the block, the next output byte and the block's end as pointers; where
  // the file would end as an offset from the window's start (it may lie far beyond the
  // window: only the distance counts).
  std::uint8_t* const base = w.bytes.data();
  std::uint8_t* block = base + w.block;
  std::uint8_t* out = block + w.fill;
  std::uint8_t* block_end = block + OutputWindow::kBlock;
  *out++ = first;
  std::uint64_t file_end = static_cast<std::uint64_t>(out - base) + (size - 1);
  // Up to `limit` literals need no flush and do not pass the end of the file.
  auto limit_of = [&]() __attribute__((always_inline)) {
    return file_end < static_cast<std::uint64_t>(block_end - base) ? base + file_end : block_end;
  };
  // A match may reach back to `lowest` (an offset from the window's start): not before
  // the file's first byte, not beyond the history and the block.
  auto lowest_of = [&]() __attribute__((always_inline)) {
    return std::max(static_cast<std::int64_t>(file_end) - static_cast<std::int64_t>(size),
                    static_cast<std::int64_t>(block - base) - std::int64_t{OutputWindow::kHistory});
  };
  std::uint8_t* limit = limit_of();
  std::int64_t lowest = lowest_of();
  const std::uint32_t* const lookups = LookupOf(t, 0);
  const std::uint32_t* lookup = t.context_lookup[first];
  const unsigned length_slot = t.slot_of[kLengthContext];
  const unsigned distance_slot = t.slot_of[kDistanceContext];
  const bool distance_raw = distance_slot == kSpareRawSlot;
  const std::uint32_t* const length_lookup = LookupOf(t, length_slot);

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
      in += 7 - (count >> 3);  // the whole bytes that fit below the unread bits
      count |= 56;
    } else {
      save();
      RefillBitsSlow(br);
      load();
    }
  };
  auto consume = [&](unsigned n) __attribute__((always_inline)) {
    bits <<= n;
    count -= n;
  };
  // The symbol of a code that never pairs, or kSymbolBad / kSymbolEof. A codeword that
  // a second-level table holds takes up to 16 bits: the reader is refilled after it, as
  // the walk does, so that a caller finds as many bits left as after a lookup.
  auto decode = [&](unsigned slot) __attribute__((always_inline)) {
    const std::uint32_t entry = LookupOf(t, slot)[bits >> (64 - kLookupBits)];
    if (const unsigned length = EntryLength(entry); length != 0) [[likely]] {
      consume(length);
      return static_cast<int>(EntryFirst(entry));
    }
    if (const std::uint32_t sub = SubEntry(t, entry, bits); SubEntryLength(sub) != 0) {
      consume(SubEntryLength(sub));
      refill();
      return static_cast<int>(EntryFirst(sub));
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
  auto failed = [&](int symbol) __attribute__((always_inline)) {
    return stop(SymbolFailed(br, symbol));
  };
  auto bad = [&]() __attribute__((always_inline)) {
    save();
    return stop(Failed(br, DecodeStatus::kBadArchive));
  };
  // Hands the block to the sink; the reader must not have run past the data first, or
  // the flush would not have happened.
  auto flush = [&]() __attribute__((always_inline)) {
    save();
    if (BitsOverrun(br)) return DecodeStatus::kEndOfData;
    w.fill = static_cast<unsigned>(out - block);
    if (!FlushOutput(w, sink)) return DecodeStatus::kWriteFailed;
    const std::uint64_t remaining = file_end - static_cast<std::uint64_t>(out - base);
    block = base + w.block;
    out = block;
    block_end = block + OutputWindow::kBlock;
    file_end = static_cast<std::uint64_t>(out - base) + remaining;
    limit = limit_of();
    lowest = lowest_of();
    return DecodeStatus::kOk;
  };
  // One byte by itself, flushing the full block first; its value is the next context.
  auto put = [&](unsigned symbol) __attribute__((always_inline)) {
    if (out == block_end) {
      if (const DecodeStatus flushed = flush(); flushed != DecodeStatus::kOk) return flushed;
    }
    *out++ = static_cast<std::uint8_t>(symbol);
    lookup = t.context_lookup[symbol];
    return DecodeStatus::kOk;
  };

  // Each round of the loop begins with at least 56 unread bits, real or padding, and
  // the fast part leaves as many.
  refill();
  for (;;) {
    if (in_end - in >= kFastInput && limit - out >= (kPaired ? 6 : 3)) [[likely]] {
      FastState fast{bits, count, in, out, lookup};
      const FastBounds bounds{in_end, limit, base + lowest, bias, length_slot, distance_slot, distance_raw};
      DecodeFastTokens<kPaired>(fast, t, bounds);
      bits = fast.bits;
      count = fast.count;
      in = fast.in;
      out = fast.out;
      lookup = fast.lookup;
    }
    // What the fast part leaves, one item at a time: an item that needs a call or a
    // careful check, and every item near the end of the input, the block or the file.
    if (static_cast<std::uint64_t>(out - base) == file_end) break;
    std::uint32_t entry = lookup[bits >> (64 - kLookupBits)];
    if (EntryLength(entry) != 0) {
      // The first literal alone.
      const unsigned symbol = EntryFirst(entry);
      consume(EntryIsPair(entry) ? EntryFirstLength(entry) : EntryLength(entry));
      refill();
      if (const DecodeStatus r = put(symbol); r != DecodeStatus::kOk) return stop(r);
      continue;
    }
    // An escape symbol, or a codeword that the lookup does not hold.
    unsigned escape_symbol;
    int code;
    if (EntryIsEscape(entry)) {
      consume(EntryEscapeLength(entry));
      escape_symbol = EntryFirst(entry);
      code = (entry & kEntryWithCode) != 0 ? static_cast<int>(EntryLast(entry)) : decode(length_slot);
    } else {
      // A codeword of 9 to 16 bits is found in a second-level table, longer ones by the
      // walk. Either may read into the padding after the data, as the lookups do: the
      // next flush or the end finds that.
      const unsigned context = t.table_owner[static_cast<unsigned>(lookup - lookups) >> kLookupBits];
      int s;
      if (const std::uint32_t sub = SubEntry(t, entry, bits); SubEntryLength(sub) != 0) [[likely]] {
        consume(SubEntryLength(sub));
        s = static_cast<int>(EntryFirst(sub));
      } else {
        save();
        s = DecodeSymbolSlow(br, t, t.slot_of[context]);
        load();
        if (s < 0) return failed(s);
      }
      refill();
      if (static_cast<unsigned>(s) != t.escapes[context]) {
        if (const DecodeStatus r = put(static_cast<unsigned>(s)); r != DecodeStatus::kOk) return stop(r);
        continue;
      }
      escape_symbol = static_cast<unsigned>(s);
      code = decode(length_slot);
    }
    if (code < 0) return failed(code);
    if (code == 0) {
      // The escape symbol followed by 0 is the escape symbol as a data byte.
      refill();
      if (const DecodeStatus r = put(escape_symbol); r != DecodeStatus::kOk) return stop(r);
      continue;
    }
    // At least 24 bits are unread here (a slow decode refills for itself): enough for
    // the two distance bytes by lookup.
    int low, high;
    if (distance_raw) {
      // The low byte is the next 8 bits as they stand: the high byte's lookup need not
      // wait for it.
      low = static_cast<int>(bits >> 56);
      const std::uint32_t high_entry = length_lookup[(bits >> (56 - kLookupBits)) & (kLookupSize - 1)];
      if (EntryLength(high_entry) != 0) [[likely]] {
        high = static_cast<int>(EntryFirst(high_entry));
        consume(8 + EntryLength(high_entry));
      } else {
        consume(8);
        high = decode(length_slot);
      }
    } else {
      low = decode(distance_slot);
      if (low < 0) return failed(low);
      high = decode(length_slot);
    }
    if (high < 0) return failed(high);
    refill();
    const unsigned length = static_cast<unsigned>(code) + bias;
    const unsigned distance = static_cast<unsigned>(high) << 8 | static_cast<unsigned>(low);
    if (length > static_cast<std::uint64_t>(limit - out)) [[unlikely]] {
      // A copy never straddles a flush: it goes into the block whole.
      if (length > static_cast<std::uint64_t>(block_end - out)) {
        if (const DecodeStatus flushed = flush(); flushed != DecodeStatus::kOk) return stop(flushed);
      }
      if (length > file_end - static_cast<std::uint64_t>(out - base)) return bad();
    }
    // The source must be real output (distance 0 wraps around and fails as well).
    if (distance - std::uint64_t{1} >= static_cast<std::uint64_t>((out - base) - lowest)) return bad();
    lookup = t.context_lookup[AppendMatch(out, distance, length)];
  }
  save();
  return stop(BitsOverrun(br) ? DecodeStatus::kEndOfData : DecodeStatus::kOk);
}

}  // namespace marched_detail

// Decodes the coded stream of one method-1 record from its first bit: the table header,
// the match parameter, the first byte and the items, until `size` bytes are produced.
// Output goes into `window`, whose full blocks are flushed to `sink` as they fill; the
// caller flushes the last block. The window is empty at the start. Literals pair from
// the initial size `pair_from` on; the output is the same either way.
template <class Source, class Sink>
DecodeStatus DecodeMarched(Source& source, Sink& sink, CodingTables& t, OutputWindow& w,
                           std::uint32_t size, std::uint32_t pair_from = kPairLiteralsFrom) {
  return size >= pair_from ? marched_detail::Decode<true>(source, sink, t, w, size)
                           : marched_detail::Decode<false>(source, sink, t, w, size);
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
