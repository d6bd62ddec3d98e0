#include "unpack/decode_tables.h"

#include <algorithm>

namespace mekzo {
namespace {

// The entry of `symbol` with a codeword of `length` bits.
std::uint32_t EntryOf(const CodingTables& t, unsigned symbol, unsigned length) {
  return SingleEntry(symbol, t.table_of[symbol], length);
}

// Calls visit(value, length, symbol) for every codeword of kLookupBits + 1 to
// kSubLookupBits bits, from the walk's state at kLookupBits bits on.
template <class Visit>
void ForEachLongCodeword(const std::uint8_t* table, std::size_t size, WalkStart start, Visit visit) {
  std::uint64_t available = start.available;
  std::size_t at = start.at;
  for (unsigned length = kLookupBits + 1; length <= kSubLookupBits; ++length) {
    const unsigned count = table[at];
    if (at + 1 + count >= size) return;
    at += 1 + count;
    available = 2 * (available - count);
    const unsigned n = table[at];
    for (unsigned i = 0; i < n; ++i) visit(available - n + i, length, table[at + 1 + i]);
  }
}

// Gives each lookup index below `first` that begins codewords of up to kSubLookupBits
// bits a second-level table of 2^k entries, k the longest such codeword's bits beyond the
// lookup's, while the pool lasts; an index left without keeps its entry 0.
void FillSubTables(CodingTables& t, std::uint32_t* lookup, const std::uint8_t* table, std::size_t size,
                   WalkStart start, unsigned first) {
  std::array<std::uint8_t, kLookupSize> bits{};
  ForEachLongCodeword(table, size, start, [&](std::uint64_t value, unsigned length, unsigned) {
    bits[value >> (length - kLookupBits)] = static_cast<std::uint8_t>(length - kLookupBits);
  });
  for (unsigned index = 0; index < first; ++index) {
    const unsigned k = bits[index];
    if (k == 0) continue;
    const std::size_t entries = std::size_t{1} << k;
    if (kSubPool - t.sub_used < entries) break;  // the walk does the rest
    std::fill_n(t.sub.data() + t.sub_used, entries, std::uint32_t{0});
    lookup[index] = SubTableEntry(t.sub_used, k);
    t.sub_used += entries;
  }
  ForEachLongCodeword(table, size, start, [&](std::uint64_t value, unsigned length, unsigned symbol) {
    const std::uint32_t head = lookup[value >> (length - kLookupBits)];
    const unsigned k = EntrySubBits(head);
    if (k == 0) return;
    // The codeword's bits after the lookup's are the top ones of the table's index.
    const unsigned rest = length - kLookupBits;
    const std::size_t from = static_cast<std::size_t>(value & ((std::uint64_t{1} << rest) - 1)) << (k - rest);
    std::fill_n(t.sub.data() + EntrySubOffset(head) + from, std::size_t{1} << (k - rest),
                SubEntryOf(symbol, t.table_of[symbol], length));
  });
}

}  // namespace

void AssignSlots(CodingTables& t) {
  // Which code each byte context decodes with: its own, the shared one (when
  // SharedContext has a code; otherwise the shared contexts are raw), or the raw one.
  const bool shared_has_code = t.classes[kSharedContext] == kClassOwn;
  // An own code gets the next slot; the shared and the raw code get one at the first byte
  // context that uses them, or keep their spare slots.
  unsigned shared_slot = kSpareSharedSlot;
  t.raw_slot = kSpareRawSlot;
  unsigned next = 0;
  for (unsigned c = 0; c < 256; ++c) {
    if (t.classes[c] == kClassOwn) {
      t.slot_of[c] = static_cast<std::uint16_t>(next++);
    } else if (t.classes[c] == kClassShared && shared_has_code) {
      if (shared_slot == kSpareSharedSlot) shared_slot = next++;
      t.slot_of[c] = static_cast<std::uint16_t>(shared_slot);
    } else {
      if (t.raw_slot == kSpareRawSlot) t.raw_slot = next++;
      t.slot_of[c] = static_cast<std::uint16_t>(t.raw_slot);
    }
  }
  t.byte_tables = next;
  // The length and distance contexts may be own, shared or raw like any other. A shared
  // one gets a copy of the shared code in its own slot (CopySharedCode): the shared
  // table's entries may hold two literals, which these contexts never take. A raw one
  // uses the spare raw slot, whose table no escape mark ever changes.
  for (const auto& [c, own_slot] : {std::pair{kLengthContext, kLengthSlot}, std::pair{kDistanceContext, kDistanceSlot}}) {
    const bool coded = t.classes[c] == kClassOwn || (t.classes[c] == kClassShared && shared_has_code);
    t.slot_of[c] = static_cast<std::uint16_t>(coded ? own_slot : kSpareRawSlot);
  }
  t.slot_of[kSharedContext] = static_cast<std::uint16_t>(shared_has_code ? shared_slot : kSpareRawSlot);
  for (unsigned c = 0; c < 256; ++c) t.lookup_of[c] = LookupOf(t, t.slot_of[c]);
}

void AssignTables(CodingTables& t) {
  // Each code and escape symbol has one table; an own code has one context only. The
  // first group of a shared or raw code decodes with the code's own table, each further
  // one with a table in the next free slot. Every byte context has one table, so the
  // slots never run past the byte contexts'. A table's owner is the first byte context
  // that decodes with it: the one that finds it new.
  std::array<std::int16_t, 256> shared_table;
  std::array<std::int16_t, 256> raw_table;
  shared_table.fill(-1);
  raw_table.fill(-1);
  bool shared_code_taken = false;
  bool raw_code_taken = false;
  const unsigned shared_slot = t.slot_of[kSharedContext];
  for (unsigned c = 0; c < 256; ++c) {
    unsigned slot = t.slot_of[c];
    if (t.classes[c] != kClassOwn) {
      const bool shared = slot == shared_slot;
      std::int16_t& table = (shared ? shared_table : raw_table)[t.escapes[c]];
      if (table < 0) {
        bool& taken = shared ? shared_code_taken : raw_code_taken;
        table = static_cast<std::int16_t>(taken ? t.byte_tables++ : slot);
        taken = true;
        t.table_owner[static_cast<unsigned>(table)] = static_cast<std::uint8_t>(c);
      }
      slot = static_cast<unsigned>(table);
    } else {
      t.table_owner[slot] = static_cast<std::uint8_t>(c);
    }
    t.table_of[c] = static_cast<std::uint8_t>(slot);
    t.context_lookup[c] = LookupOf(t, slot);
  }
}

void PrepareRawCode(CodingTables& t) {
  // The spare slot keeps the raw code as it is for the length and distance contexts; a
  // byte context's slot gets its escape symbol marked.
  std::uint32_t* lookup = t.lookups[kSpareRawSlot].data();
  for (std::size_t i = 0; i < kLookupSize; ++i) {
    lookup[i] = EntryOf(t, static_cast<unsigned>(i >> (kLookupBits - 8)), 8);
  }
  t.lookups[t.raw_slot] = t.lookups[kSpareRawSlot];
  for (const unsigned slot : {kSpareRawSlot, t.raw_slot}) {
    t.table[slot] = nullptr;
    t.table_size[slot] = 0;
  }
}

void CopySharedCode(CodingTables& t) {
  if (t.classes[kSharedContext] != kClassOwn) return;
  const unsigned shared = t.slot_of[kSharedContext];
  for (const auto& [c, slot] : {std::pair{kLengthContext, kLengthSlot}, std::pair{kDistanceContext, kDistanceSlot}}) {
    if (t.classes[c] != kClassShared) continue;
    t.lookups[slot] = t.lookups[shared];
    t.table[slot] = t.table[shared];
    t.table_size[slot] = t.table_size[shared];
    t.walk[slot] = t.walk[shared];
  }
}

void PairLengths(CodingTables& t) {
  const std::uint32_t* const lookup = LookupOf(t, kLengthAlphabetSlot);
  std::uint32_t* const pairs = t.length_pairs.data();
  std::copy_n(lookup, kLookupSize, pairs);
  // Codeword by codeword, as PairLiterals does: the entries of a codeword of `length`
  // bits are 2^(8 - length) in a row from i, and entry i + j looks for the second
  // codeword at entry j << length. A codeword of n <= 8 - length bits there gives the
  // 2^(8 - length - n) entries that lead into it; a longer one, or none, gives none.
  for (std::size_t i = 0; i < kLookupSize;) {
    const std::uint32_t entry = lookup[i];
    const unsigned length = EntryLength(entry);
    if (length == 0) {
      ++i;
      continue;
    }
    if (length < kLookupBits) {
      const std::size_t step = std::size_t{1} << length;
      for (std::size_t at = 0; at < kLookupSize;) {
        const std::uint32_t next = lookup[at];
        const unsigned next_length = EntryLength(next);
        if (next_length == 0 || length + next_length > kLookupBits) {
          at += step;
          continue;
        }
        const std::size_t run = std::size_t{1} << (kLookupBits - next_length);  // a multiple of step
        std::fill_n(pairs + i + (at >> length), run >> length,
                    PairEntry(EntryFirst(entry), EntryLast(next), 0, length, length + next_length));
        at += run;
      }
    }
    i += std::size_t{1} << (kLookupBits - length);
  }
}

void PairLiterals(CodingTables& t) {
  // The escape symbols of the contexts that use the shared code: a literal that may stand
  // for an escape in one of them never pairs with what follows.
  std::array<bool, 256> escape_of_shared{};
  const unsigned shared_slot = t.slot_of[kSharedContext];
  for (unsigned c = 0; c < 256; ++c) {
    if (t.classes[c] == kClassShared) escape_of_shared[t.escapes[c]] = true;
  }
  for (unsigned c = 0; c < kContextCount; ++c) {
    if (t.classes[c] != kClassOwn || c == kLengthContext || c == kDistanceContext) continue;
    const unsigned slot = t.slot_of[c];
    std::uint32_t* lookup = t.lookups[slot].data();
    // Code by code: the entries of a codeword of `length` bits are 2^(8 - length) alike
    // ones in a row, and the bits after it run through every value of the rest.
    for (std::size_t i = 0; i < kLookupSize;) {
      const std::uint32_t entry = lookup[i];
      const unsigned length = EntryLength(entry);
      if (length == 0 || length >= kLookupBits) {
        ++i;
        continue;
      }
      const std::size_t span = std::size_t{1} << (kLookupBits - length);
      const unsigned first = EntryFirst(entry);
      if (!(slot == shared_slot ? escape_of_shared[first] : first == t.escapes[c])) {
        // What the bits after the first codeword give in the first symbol's context: the
        // entries j of the span look at entry j << length there. That table is taken
        // codeword by codeword too; an entry there may already hold two symbols, its first
        // one is what counts. A codeword of n bits there, n <= 8 - length, gives the
        // 2^(8 - length - n) entries of the span that lead into it; a longer one gives
        // none, and the look goes on at the next entry the span leads to.
        const std::uint32_t* next_lookup = t.lookup_of[first];
        const unsigned first_escape = t.escapes[first];
        const std::size_t step = std::size_t{1} << length;
        for (std::size_t at = 0; at < kLookupSize;) {
          const std::uint32_t next = next_lookup[at];
          const unsigned next_length = EntryFirstLength(next) != 0 ? EntryFirstLength(next) : EntryLength(next);
          const unsigned second = EntryFirst(next);
          if (next_length == 0 || length + next_length > kLookupBits) {
            at += step;
            continue;
          }
          const std::size_t run = std::size_t{1} << (kLookupBits - next_length);  // a multiple of step
          if (second != first_escape) {
            std::fill_n(lookup + i + (at >> length), run >> length,
                        PairEntry(first, second, t.table_of[second], length, length + next_length));
          }
          at += run;
        }
      }
      i += span;
    }
  }
}

void SpreadLookups(CodingTables& t) {
  for (unsigned slot = 0; slot < t.byte_tables; ++slot) {
    const unsigned code = t.slot_of[t.table_owner[slot]];
    if (code != slot) t.lookups[slot] = t.lookups[code];
  }
}

void MarkEscapes(CodingTables& t) {
  const std::uint32_t* const length_lookup = LookupOf(t, t.slot_of[kLengthContext]);
  const bool shared_has_code = t.classes[kSharedContext] == kClassOwn;
  for (unsigned slot = 0; slot < t.byte_tables; ++slot) {
    // The contexts that decode with the table have its owner's code and escape symbol.
    const unsigned c = t.table_owner[slot];
    const unsigned escape = t.escapes[c];
    // Where the escape symbol's codeword lies in the code this context decodes with.
    std::uint16_t where;
    if (t.classes[c] == kClassOwn) {
      where = t.escape_where[c];
    } else if (t.classes[c] == kClassShared && shared_has_code) {
      where = t.shared_where[escape];
    } else {
      where = static_cast<std::uint16_t>(8 << 8 | escape);  // the raw code
    }
    const unsigned length = where >> 8;
    if (length == 0) continue;  // longer than the lookup: the loop checks the walk's symbol
    std::uint32_t* lookup = t.lookups[slot].data() + (where & 0xFF);
    // The bits after the escape codeword begin the LengthContext code.
    const std::size_t span = std::size_t{1} << (kLookupBits - length);
    for (std::size_t j = 0; j < span; ++j) {
      const std::uint32_t code = length_lookup[j << length];
      const unsigned code_length = EntryLength(code);
      std::uint32_t entry = kEntryEscape | escape << 16 | length << 8;
      if (code_length != 0 && length + code_length <= kLookupBits) {
        entry = kEntryEscape | kEntryWithCode | EntryFirst(code) << 24 | escape << 16 | (length + code_length) << 8;
      }
      lookup[j] = entry;
    }
  }
}

DecodeStatus BuildSymbolCode(CodingTables& t, std::span<const std::uint8_t, 256> lengths,
                             std::span<const std::uint8_t> coded, unsigned slot) {
  // Kraft sum in units of 2^-31: more than 2^31 claims more code values than exist.
  static constexpr auto kWeight = [] {
    std::array<std::uint32_t, 32> w{};
    for (unsigned length = 1; length < 32; ++length) w[length] = std::uint32_t{1} << (31 - length);
    return w;
  }();
  std::uint64_t kraft = 0;
  unsigned longest = 0;
  for (const std::uint8_t symbol : coded) {
    const std::uint8_t length = lengths[symbol];
    kraft += kWeight[length & 31];
    longest |= length;
  }
  if (longest > 31 || kraft > (std::uint64_t{1} << 31)) return DecodeStatus::kBadArchive;

  std::uint8_t* table = t.tables[slot].data();
  const std::size_t size = BuildDecodeTable(lengths, coded, t.tables[slot]);
  if (size == 0) return DecodeStatus::kBadArchive;
  t.table[slot] = table;
  t.table_size[slot] = static_cast<std::uint16_t>(size);

  // Every codeword of up to kLookupBits bits fills the entries that begin with it. The
  // code values follow the walk: at each length the count's symbols take the values from
  // (available - count) up, and the values below lead on to longer codewords. The code is
  // not over-full, so the available count never falls below the count.
  std::uint32_t* lookup = t.lookups[slot].data();
  std::uint64_t available = 1;
  std::uint64_t first = 0;
  std::size_t at = 0;
  unsigned length = 0;
  for (;;) {
    const unsigned count = table[at];
    first = available - count;
    for (unsigned i = 0; i < count && length > 0; ++i) {
      const unsigned shift = kLookupBits - length;
      const std::size_t from = static_cast<std::size_t>(first + i) << shift;
      std::fill_n(lookup + from, std::size_t{1} << shift, EntryOf(t, table[at + 1 + i], length));
      t.where[table[at + 1 + i]] = static_cast<std::uint16_t>(length << 8 | from);
    }
    // The walk goes on from the next length; at the table's end it stops at this one.
    if (at + 1 + count >= size || length == kLookupBits) break;
    at += 1 + count;
    available = 2 * (available - count);
    ++length;
  }
  t.walk[slot] = WalkStart{available, static_cast<std::uint16_t>(at), static_cast<std::uint8_t>(length)};
  // The codewords fill the entries from the first value of the last length up; the ones
  // below begin longer codewords or free values.
  std::fill_n(lookup, static_cast<std::size_t>(first) << (kLookupBits - length), std::uint32_t{0});

  // The codewords of kLookupBits + 1 to kSubLookupBits bits go into second-level tables,
  // one for each lookup index that begins any of them, as wide as the longest of them
  // needs; the walk still starts from where the lookup ends, for what these tables do not
  // hold. The indexes below `first` are the ones that lead on.
  if (length != kLookupBits) return DecodeStatus::kOk;
  FillSubTables(t, lookup, table, size, WalkStart{available, static_cast<std::uint16_t>(at), kLookupBits},
                static_cast<unsigned>(first));
  return DecodeStatus::kOk;
}

int WalkDecodeTable(const std::uint8_t* table, std::size_t size, const WalkStart& start,
                    std::uint64_t bits, unsigned* used) {
  unsigned length = start.length;
  std::uint64_t value = length == 0 ? 0 : bits >> (64 - length);
  bits <<= length;
  std::uint64_t available = start.available;
  std::size_t at = start.at;
  for (;; ++length) {
    const unsigned count = table[at];
    if (value + count >= available) {
      *used = length;
      return table[at + 1 + (value + count - available)];
    }
    at += 1 + count;
    if (at >= size) {
      *used = length;  // no length left to try: a free code value
      return -1;
    }
    value = value * 2 + (bits >> 63);
    bits <<= 1;
    available = 2 * (available - count);
  }
}

}  // namespace mekzo
