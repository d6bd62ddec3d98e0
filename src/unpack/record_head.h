// The head of a file record as the unpacker reads it: the header, then the stored name
// and the extra text in one read, from the archive's position.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "format/file_record.h"
#include "host/host.h"
#include "unpack/unpack_error.h"

namespace mekzo {

struct RecordHead {
  FileRecord header;
  std::string name;
  std::string extra;
  bool read_failed = false;  // the head is short because a read failed, not because the archive ends
};

// What keeps a header from being decoded, the first of the checks in their order (the
// magic, the version, the method, the size), or nothing when it can be.
std::optional<UnpackError> HeaderFault(const FileRecord& header);

// False when the archive ends before the head does (error 4).
bool ReadRecordHead(HostFile& archive, RecordHead& head);

// The same for the head at `position`, mostly in one read, leaving the archive's own
// position as it is; `data_start` is where the record's data begins.
bool ReadRecordHeadAt(const HostFile& archive, std::int64_t position, RecordHead& head, std::int64_t& data_start);

// The same, and where the record's length is known (`record_length` not 0), as much of
// its data as `buffer` takes, in one read: `ready` is that data, in `buffer`. A read that
// fails or ends early falls back to the head alone, `ready` empty.
bool ReadRecordHeadWithDataAt(const HostFile& archive, std::int64_t position, std::int64_t record_length,
                              std::span<std::uint8_t> buffer, RecordHead& head, std::int64_t& data_start,
                              std::span<const std::uint8_t>& ready);

}  // namespace mekzo
