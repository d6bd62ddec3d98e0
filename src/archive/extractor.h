// The extraction pipeline: everything E and T need to turn records into files, or into
// checked sums, made once for the run and given up with it.
//
//   archive ──► caller's decode area ──► output window ──► background writer ──► file
//      │              (record in its turn)    │ flushed runs     (thread 1)
//      │                                      └─ caller's thread marks the spinner
//      └──────► helper's decode area ───► slot (record decoded whole) ──► caller writes
//                (decoding ahead, thread 2)        at its turn, in one go
//
// Who owns which buffer when:
//  - The caller's decode area belongs to the caller's thread. It decodes a record in its
//    turn; when the caller would wait for the helper it decodes a later record into a
//    free slot with it, never while a file of its own is being decoded.
//  - The output window is the caller's, except for the run handed to the writer: that
//    run belongs to the writer until the caller has waited for it (BackgroundWriter).
//  - The helper's decode area is the helper's alone. A slot belongs to whoever decodes
//    into it until it is done, then to the pipeline, then to the caller from Take until
//    the next Take.
// The writer's thread starts with the first write and ends with the Extractor; the
// helper runs between StartDecodingAhead and StopDecodingAhead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "archive/background_writer.h"
#include "archive/decode_ahead.h"
#include "host/host.h"
#include "unpack/decode_area.h"

namespace mekzo {

class Extractor {
 public:
  // Takes the caller's decode area at once: the run ends with "Not enough memory" when
  // there is none to be had.
  Extractor();
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;
  ~Extractor();  // stops decoding ahead, then the writer

  // `records`: where each file record that may be unpacked begins, in archive order.
  void StartDecodingAhead(const HostFile& archive, std::vector<std::int64_t> records);
  // Stops the helper; decoding under way is cut short and nothing decoded is kept.
  void StopDecodingAhead();
  // Whether records are decoded ahead at all (not with a single core or a single record).
  bool DecodingAhead() const;
  // Record `index` decoded whole, or nullptr when the caller is to decode it in its turn;
  // see DecodeAhead::Take.
  const DecodedRecord* Take(std::size_t index);

  DecodeArea& CallerArea() { return *area_; }
  BackgroundWriter& Writer() { return writer_; }

 private:
  std::unique_ptr<DecodeArea> area_;
  BackgroundWriter writer_;
  std::unique_ptr<DecodeAhead> ahead_;  // declared last: stopped before the rest goes
};

}  // namespace mekzo
