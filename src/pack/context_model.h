// The order-1 context model of the coded stream: symbol counts per context, the class of
// every context (how its symbols are sent), every byte context's escape symbol, and the
// code shared by the contexts that are not worth one of their own.
//
// Words of the coder, here and in the unpacker:
//   SharedContext   the pseudo-context whose one code serves every context of class shared;
//   ClassCode       the small prefix code, over the four classes, that sends each context's class;
//   LengthAlphabet  the small prefix code over code lengths 0..k that sends the own codes' lengths.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "format/contexts.h"
#include "pack/huffman.h"

namespace mekzo {

// A context with this many events counts only symbols it has never seen, so that its
// total never passes 65535.
inline constexpr std::uint16_t kSaturatedTotal = 65278;

// Plain data: ResetContextModel clears it, so that a work area taken for a file that is
// only stored is never written.
struct ContextStats {
  std::uint16_t total;    // symbols plus escapes
  std::uint16_t escapes;  // match tokens announced by the escape symbol
  std::int16_t gain;      // bytes an own code is estimated to save
  std::array<std::uint16_t, 256> counts;
};

struct ContextModel {
  std::uint8_t escape_byte = 0;  // the stream's EscapeByte
  std::array<ContextStats, kContextCount> stats;
  std::array<std::uint8_t, kContextCount> classes;
  std::array<std::uint8_t, kContextCount> escape_symbols;  // 0..255 and the shared context
  CodeLengths shared_lengths;                               // the shared code of the last pass
  // Per byte context: a literal equal to its final escape symbol occurs, so the stream
  // follows such literals with a 0 in the length context. Set by PrepareTables.
  std::array<bool, 256> escape_literal;
  // Per byte context: PrepareTables added its escapes to counts[escape symbol] (it was not
  // shared then; a context that goes raw later keeps its counts as they were).
  std::array<bool, 256> escapes_in_counts;
  // The code lengths of every context of class own once PrepareTables has run.
  std::array<CodeLengths, kContextCount> own_lengths;
  // Set by FinishStatistics: no context reached the limit at which only new symbols count,
  // so the counts are the true numbers of events; and the zeros it added to counts[0] of
  // the length context for literals equal to their escape symbol.
  bool counts_exact = false;
  std::uint32_t length_zeros_added = 0;
  // Per context but the shared one, once FinishStatistics has run: the symbols with a
  // count, in order, so that the cost sums of the class selection pass over the symbols
  // the context never saw.
  std::array<std::array<std::uint8_t, 256>, kSharedContext> seen;
  std::array<std::uint16_t, kSharedContext> seen_count;
  // ResetContextModel has run once: from then on every context whose total is 0 has all
  // its counts 0 (every count comes with its event in the total), so the next reset clears
  // only the contexts a stream used.
  bool zero_where_no_total = false;
  // Counts the runs of PrepareTables, so that what was built from one set of final tables
  // is known for it.
  std::uint64_t tables_serial = 0;
};

// All counts zero, ready for one stream.
void ResetContextModel(ContextModel& model, std::uint8_t escape_byte);

struct GatherResult {
  int remaining;         // 0, or minus the bytes by which the last item ran past the budget
  std::uint8_t context;  // the context for whatever follows the last item counted
};

// Counts the items whose first byte lies at positions 1..budget of `chunk`; position 0
// holds the context of the first item and is not counted. The chunk holds whole items up
// to there. A budget of 0 or less counts nothing.
GatherResult GatherStatistics(ContextModel& model, std::span<const std::uint8_t> chunk, int budget);

// Feeds a whole MarchedStream to GatherStatistics in chunks of up to 1024 bytes, carrying
// the bytes of an unfinished item and the context from chunk to chunk. The first byte of
// the stream is only ever a context.
class StatisticsPass {
 public:
  void Feed(ContextModel& model, std::span<const std::uint8_t> bytes);
  void Finish(ContextModel& model);

 private:
  std::array<std::uint8_t, 1040> chunk_{};
  std::size_t carried_ = 0;
};

std::uint8_t RarestSymbol(std::span<const std::uint16_t, 256> counts);
// An integer approximation of 4 * log2(x); 0 for 0.
unsigned QuarterLog(std::uint16_t x);
// Estimated bytes of a context's symbols under an own code.
std::uint16_t EstimateOwnCost(std::uint16_t total, std::span<const std::uint16_t, 256> counts);
// Bytes of a context's symbols under a code of these lengths; nullopt when some counted
// symbol has no codeword.
std::optional<std::uint16_t> SharedCodeCost(std::span<const std::uint8_t, 256> lengths,
                                            std::span<const std::uint16_t, 256> counts);

// After the last chunk: escape symbols, first classes and gains, the zeros of the length context.
void FinishStatistics(ContextModel& model);
// The shared context becomes the sum of the contexts whose class is at most `a`.
void MergeShared(ContextModel& model, int a);
// One class selection pass (the driver prints its "*").
void SelectClasses(ContextModel& model, int a);
// Final classes and escape symbols, every code able to carry what is sent with it.
void PrepareTables(ContextModel& model);

// From the gathered statistics to the final tables: the three selection passes build the
// shared code from the shared contexts, then with the raw ones joining, then from the shared
// ones again. `pass_done` runs after each pass (the driver prints its "*" there).
template <typename PassDone>
void ClassifyContexts(ContextModel& model, PassDone&& pass_done) {
  FinishStatistics(model);
  for (int a : {0, 1, 0}) {
    SelectClasses(model, a);
    pass_done();
  }
  PrepareTables(model);
}

}  // namespace mekzo
