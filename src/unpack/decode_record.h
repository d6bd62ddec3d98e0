// Decoding one record's data, the same for every path: a file unpacked in its turn, a
// file tested, and a record decoded ahead into memory. The header has passed
// HeaderFault; the sink takes each flushed block.
#pragma once

#include <cstdint>
#include <span>

#include "format/file_record.h"
#include "host/host.h"
#include "unpack/decode_area.h"
#include "unpack/decode_marched.h"
#include "unpack/decode_status.h"
#include "unpack/record_source.h"

namespace mekzo {

// Decodes the data that begins at `data_start` of the archive, the last flush included
// (it happens even when the block is empty). `read_failed` tells whether the data ended at
// a read that failed rather than at the archive's end. `ready` is the data's first bytes
// when they were read with the head, in the area's input buffer; no more than the data.
template <class Sink>
DecodeStatus DecodeRecordData(const HostFile& archive, std::int64_t data_start, const FileRecord& header,
                              DecodeArea& area, Sink& sink, bool& read_failed,
                              std::span<const std::uint8_t> ready = {}) {
  PopulateForLargeFile(area, header.initial_size);
  const auto have = static_cast<std::int64_t>(ready.size());
  RecordSource source{&archive, data_start + have, DataLength(header) - have, area.input};
  source.ready = ready;
  ResetOutputWindow(area.window);
  const auto size = static_cast<std::uint32_t>(header.initial_size);
  const DecodeStatus status = header.method == kMethodMarched
                                  ? DecodeMarched(source, sink, area.tables, area.window, size)
                                  : CopyStored(source, sink, area.window, size);
  read_failed = source.read_failed;
  if (status != DecodeStatus::kOk) return status;
  return FlushOutput(area.window, sink) ? DecodeStatus::kOk : DecodeStatus::kWriteFailed;
}

}  // namespace mekzo
