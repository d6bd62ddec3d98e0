#include "unpack/decode_tables.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

namespace mekzo {
namespace {

// Fills the n entries from p with `entry`; n is a power of two. The runs of one codeword
// are mostly short; a longer one is filled eight entries at a time.
inline void FillEntries(std::uint32_t* p, std::size_t n, std::uint32_t entry) {
  if (n < 4) {
    p[0] = entry;
    p[n - 1] = entry;
    return;
  }
  const std::uint64_t two = std::uint64_t{entry} << 32 | entry;
  if (n == 4) {
    std::memcpy(p, &two, 8);
    std::memcpy(p + 2, &two, 8);
    return;
  }
  for (std::size_t i = 0; i < n; i += 8) {
    std::memcpy(p + i, &two, 8);
    std::memcpy(p + i + 2, &two, 8);
    std::memcpy(p + i + 4, &two, 8);
    std::memcpy(p + i + 6, &two, 8);
  }
}

// The entry of `symbol` with a codeword of `length` bits.
std::uint32_t EntryOf(const CodingTables& t, unsigned symbol, unsigned length) {
  return SingleEntry(symbol, t.table_of[symbol], length);
}

// Calls visit(length, value, n, symbols) for every length of kLookupBits + 1 to
// kSubLookupBits bits, from the walk's state at kLookupBits bits on: its n codewords have
// the values from `value` up, for the symbols from `symbols` on.
template <class Visit>
void ForEachLongLength(const std::uint8_t* table, std::size_t size, WalkStart start, Visit visit) {
  std::uint64_t available = start.available;
  std::size_t at = start.at;
  for (unsigned length = kLookupBits + 1; length <= kSubLookupBits; ++length) {
    const unsigned count = table[at];
    if (at + 1 + count >= size) return;
    at += 1 + count;
    available = 2 * (available - count);
    const unsigned n = table[at];
    visit(length, available - n, n, table + at + 1);
  }
}

// Gives each lookup index below `first` that begins codewords of up to kSubLookupBits
// bits a second-level table of 2^k entries, k the longest such codeword's bits beyond the
// lookup's, while the pool lasts; an index left without keeps its entry 0.
void FillSubTables(CodingTables& t, std::uint32_t* lookup, const std::uint8_t* table, std::size_t size,
                   WalkStart start, unsigned first) {
  // The codewords of one length have consecutive values: their lookup indexes are one
  // range. A longer length comes later and wins.
  std::array<std::uint8_t, kLookupSize> bits{};
  ForEachLongLength(table, size, start, [&](unsigned length, std::uint64_t value, unsigned n, const std::uint8_t*) {
    if (n == 0) return;
    const unsigned shift = length - kLookupBits;
    std::fill(bits.begin() + static_cast<std::ptrdiff_t>(value >> shift),
              bits.begin() + static_cast<std::ptrdiff_t>(((value + n - 1) >> shift) + 1), static_cast<std::uint8_t>(shift));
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
  ForEachLongLength(table, size, start, [&](unsigned length, std::uint64_t first_value, unsigned n,
                                            const std::uint8_t* symbols) {
    const unsigned rest = length - kLookupBits;
    for (unsigned i = 0; i < n; ++i) {
      const std::uint64_t value = first_value + i;
      const std::uint32_t head = lookup[value >> rest];
      const unsigned k = EntrySubBits(head);
      if (k == 0) continue;
      // The codeword's bits after the lookup's are the top ones of the table's index.
      const std::size_t from = static_cast<std::size_t>(value & ((std::uint64_t{1} << rest) - 1)) << (k - rest);
      FillEntries(t.sub.data() + EntrySubOffset(head) + from, std::size_t{1} << (k - rest),
                  SubEntryOf(symbols[i], t.table_of[symbols[i]], length));
    }
  });
}

}  // namespace

void AssignSlots(CodingTables& t, unsigned common_escape, const ContextSet& named) {
  // Which code each byte context decodes with: its own, the shared one (when
  // SharedContext has a code; otherwise the shared contexts are raw), or the raw one.
  const bool shared_has_code = t.classes[kSharedContext] == kClassOwn;
  constexpr unsigned kOwnGroup = 2;
  const std::array<unsigned, 4> group_of = {shared_has_code ? 0u : 1u, 1, 1, kOwnGroup};  // 0 shared, 1 raw
  // An own code gets the next slot; the shared and the raw code get one at the first byte
  // context that uses them, or keep their spare slots. The further tables come after all
  // of these, so their number is counted first, eight classes at a time: a class is two
  // bits, and own is both of them.
  constexpr std::uint64_t kLow = 0x0101010101010101u;
  unsigned code_slots = 0;
  std::uint64_t shared_seen = 0, raw_seen = 0;
  ContextSet special = named;
  for (unsigned c = 0; c < 256; c += 8) {
    std::uint64_t word;
    std::memcpy(&word, t.classes.data() + c, 8);
    const std::uint64_t low = word & kLow, high = word >> 1 & kLow;
    std::uint64_t own = low & high;
    code_slots += static_cast<unsigned>(std::popcount(own));
    shared_seen |= ~(low | high) & kLow;
    raw_seen |= low ^ high;  // raw or absent
    for (; own != 0; own &= own - 1) special[c >> 6] |= std::uint64_t{1} << (c % 64 + std::countr_zero(own) / 8);
  }
  if (!shared_has_code) raw_seen |= shared_seen;
  code_slots += (shared_has_code && shared_seen != 0) + (raw_seen != 0);

  // Each code and escape symbol has one table; an own code has one context only. The
  // first group of a shared or raw code decodes with the code's own table, each further
  // one with a table in the next free slot. Every byte context has one table, so the
  // slots never run past the byte contexts'. A table's owner is the first byte context
  // that decodes with it: the one that finds it new. Only a few contexts can find one:
  // the own ones, those named in the escape section, and the first of each code with any
  // escape symbol and with the common one. These are taken in order; every other context
  // decodes with its code's table for the common escape symbol.
  std::array<int, 2> first = {-1, -1}, first_common = {-1, -1};
  for (unsigned c = 0; c < 256 && (first_common[0] < 0 || first_common[1] < 0); ++c) {
    const unsigned group = group_of[t.classes[c]];
    if (group == kOwnGroup) continue;
    if (first[group] < 0) first[group] = static_cast<int>(c);
    if (first_common[group] < 0 && t.escapes[c] == common_escape) first_common[group] = static_cast<int>(c);
  }
  for (const int c : {first[0], first[1], first_common[0], first_common[1]}) {
    if (c >= 0) special[static_cast<unsigned>(c) >> 6] |= std::uint64_t{1} << (c % 64);
  }
  constexpr std::uint16_t kNone = 0xFFFF;
  std::array<std::uint16_t, 2 * 256> found;  // by code (shared 0, raw 256) and escape symbol
  std::memset(found.data(), 0xFF, sizeof found);
  std::array<std::uint8_t, 256> special_table;
  std::array<unsigned, 2> code_slot = {kSpareSharedSlot, kSpareRawSlot};
  unsigned next = 0;
  unsigned further = code_slots;
  unsigned own = 0;
  auto for_each_special = [&](auto visit) {
    for (unsigned w = 0; w < 4; ++w) {
      for (std::uint64_t bits = special[w]; bits != 0; bits &= bits - 1) {
        visit(w * 64 + static_cast<unsigned>(std::countr_zero(bits)));
      }
    }
  };
  for_each_special([&](unsigned c) {
    const unsigned group = group_of[t.classes[c]];
    unsigned slot, table;
    if (group == kOwnGroup) {
      slot = table = next++;
      t.own[own++] = static_cast<std::uint16_t>(c);
    } else {
      std::uint16_t& known = found[group * 256 + t.escapes[c]];
      unsigned& code = code_slot[group];
      if (known != kNone) {
        special_table[c] = static_cast<std::uint8_t>(known);
        return;
      }
      if (code >= kLengthSlot) {
        code = next++;
        table = code;
      } else {
        table = further++;
      }
      slot = code;
      known = static_cast<std::uint16_t>(table);
    }
    special_table[c] = static_cast<std::uint8_t>(table);
    t.table_owner[table] = static_cast<std::uint8_t>(c);
    t.slot_of[c] = static_cast<std::uint16_t>(slot);
  });
  assert(next == code_slots);
  t.byte_tables = further;
  t.raw_slot = code_slot[1];

  // Every context the table of its code for the common escape symbol, the special ones
  // theirs after; and the present symbols.
  const std::uint32_t* const lookups = LookupOf(t, 0);
  std::array<std::uint8_t, 4> common_table{};
  for (unsigned cls = 0; cls < 3; ++cls) {
    const std::uint16_t table = found[group_of[cls] * 256 + common_escape];
    common_table[cls] = static_cast<std::uint8_t>(table == kNone ? 0 : table);
  }
  const std::array<const std::uint32_t*, 4> common_lookup = {
      lookups + common_table[0] * kLookupSize, lookups + common_table[1] * kLookupSize,
      lookups + common_table[2] * kLookupSize, lookups};
  constexpr std::array<std::uint8_t, 4> kPresent = {1, 1, 0, 1};  // by class: all but absent
  unsigned present = 0;
#pragma GCC unroll 4
  for (unsigned c = 0; c < 256; ++c) {
    const unsigned cls = t.classes[c];
    t.table_of[c] = common_table[cls];
    t.context_lookup[c] = common_lookup[cls];
    t.present[present] = static_cast<std::uint8_t>(c);
    present += kPresent[cls];
  }
  t.present_count = present;
  for_each_special([&](unsigned c) {
    t.table_of[c] = special_table[c];
    t.context_lookup[c] = lookups + special_table[c] * kLookupSize;
  });
  // The length and distance contexts may be own, shared or raw like any other. A shared
  // one gets a copy of the shared code in its own slot (CopySharedCode): the shared
  // table's entries may hold two literals, which these contexts never take. A raw one
  // uses the spare raw slot, whose table no escape mark ever changes.
  for (const auto& [c, own_slot] : {std::pair{kLengthContext, kLengthSlot}, std::pair{kDistanceContext, kDistanceSlot}}) {
    const bool coded = t.classes[c] == kClassOwn || (t.classes[c] == kClassShared && shared_has_code);
    t.slot_of[c] = static_cast<std::uint16_t>(coded ? own_slot : kSpareRawSlot);
  }
  t.slot_of[kSharedContext] = static_cast<std::uint16_t>(shared_has_code ? code_slot[0] : kSpareRawSlot);
  for (const unsigned c : {kLengthContext, kDistanceContext, kSharedContext}) {
    if (t.classes[c] == kClassOwn) t.own[own++] = static_cast<std::uint16_t>(c);
  }
  t.own_count = own;
}

void PrepareRawCode(CodingTables& t) {
  // The spare slot keeps the raw code as it is for the length and distance contexts; a
  // byte context's slot gets its escape symbol marked. A slot that nothing decodes with
  // is left as it is.
  const bool spare_used = t.slot_of[kLengthContext] == kSpareRawSlot || t.slot_of[kDistanceContext] == kSpareRawSlot;
  if (t.raw_slot != kSpareRawSlot || spare_used) {
    // From a copy of the next tables: the stores then cannot change them, and the loop
    // takes several entries at a time.
    std::array<std::uint8_t, 256> next;
    std::memcpy(next.data(), t.table_of.data(), next.size());
    std::uint32_t* lookup = t.lookups[t.raw_slot].data();
    for (unsigned i = 0; i < kLookupSize; ++i) lookup[i] = SingleEntry(i, next[i], 8);
    if (t.raw_slot != kSpareRawSlot && spare_used) t.lookups[kSpareRawSlot] = t.lookups[t.raw_slot];
  }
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

namespace {

// `lookup` with two codewords in one entry wherever both fit, into `pairs`.
void PairCodewords(const std::uint32_t* lookup, std::uint32_t* pairs) {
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
        FillEntries(pairs + i + (at >> length), run >> length,
                    PairEntry(EntryFirst(entry), EntryLast(next), 0, length, length + next_length));
        at += run;
      }
    }
    i += std::size_t{1} << (kLookupBits - length);
  }
}

}  // namespace

void PairClasses(CodingTables& t) { PairCodewords(LookupOf(t, kClassCodeSlot), t.class_pairs.data()); }

void PairLengths(CodingTables& t) { PairCodewords(LookupOf(t, kLengthAlphabetSlot), t.length_pairs.data()); }

void PairLiterals(CodingTables& t) {
  std::array<const std::uint32_t*, 256> lookup_of;  // each byte context's code's lookup, unmarked
  for (unsigned c = 0; c < 256; ++c) lookup_of[c] = LookupOf(t, t.slot_of[t.table_owner[t.table_of[c]]]);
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
        const std::uint32_t* next_lookup = lookup_of[first];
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
            FillEntries(lookup + i + (at >> length), run >> length,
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
    // The bits after the escape codeword begin the LengthContext code: entry j of the
    // span looks at its entry j << length. That lookup is taken codeword by codeword, as
    // in PairLengths: a codeword of n <= 8 - length bits gives the 2^(8 - length - n)
    // entries that lead into it; any other entry gives one.
    const std::uint32_t alone = kEntryEscape | escape << 16 | length << 8;
    const std::size_t step = std::size_t{1} << length;
    for (std::size_t at = 0; at < kLookupSize;) {
      const std::uint32_t code = length_lookup[at];
      const unsigned code_length = EntryLength(code);
      if (code_length == 0 || length + code_length > kLookupBits) {
        lookup[at >> length] = alone;
        at += step;
        continue;
      }
      const std::size_t run = std::size_t{1} << (kLookupBits - code_length);  // a multiple of step
      FillEntries(lookup + (at >> length), run >> length,
                  kEntryEscape | kEntryWithCode | EntryFirst(code) << 24 | escape << 16 | (length + code_length) << 8);
      at += run;
    }
  }
}

DecodeStatus BuildSymbolCode(CodingTables& t, std::span<const std::uint8_t> lengths,
                             std::span<const std::uint8_t> coded, unsigned slot) {
  // The symbols of each length, counted once for the sum and for the DecodeTable.
  LengthCounts per_length{};
  unsigned longest = 0;
  for (const std::uint8_t length : lengths.first(std::min(lengths.size(), coded.size()))) {
    ++per_length[length & 31];
    longest |= length;
  }
  if (longest > 31) return DecodeStatus::kBadArchive;
  return BuildSymbolCode(t, lengths, coded, per_length, slot);
}

DecodeStatus BuildSymbolCode(CodingTables& t, std::span<const std::uint8_t> lengths,
                             std::span<const std::uint8_t> coded, const LengthCounts& per_length, unsigned slot) {
  // Kraft sum in units of 2^-31: more than 2^31 claims more code values than exist.
  static constexpr auto kWeight = [] {
    std::array<std::uint32_t, 32> w{};
    for (unsigned length = 1; length < 32; ++length) w[length] = std::uint32_t{1} << (31 - length);
    return w;
  }();
  std::uint64_t kraft = 0;
  for (unsigned length = 1; length < 32; ++length) kraft += std::uint64_t{per_length[length]} * kWeight[length];
  if (kraft > (std::uint64_t{1} << 31)) return DecodeStatus::kBadArchive;

  std::uint8_t* table = t.tables[slot].data();
  const std::size_t size = BuildDecodeTable(coded, lengths, per_length, t.tables[slot]);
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
      FillEntries(lookup + from, std::size_t{1} << shift, EntryOf(t, table[at + 1 + i], length));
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
