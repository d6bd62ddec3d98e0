// The head of a file record as the unpacker reads it: the header, then the stored name
// and the extra text in one read, from the archive's position.
#pragma once

#include <string>

#include "base/file_record.h"
#include "host/host.h"

namespace mekzo {

struct RecordHead {
  FileRecord header;
  std::string name;
  std::string extra;
  bool read_failed = false;  // the head is short because a read failed, not because the archive ends
};

// False when the archive ends before the head does (error 4).
bool ReadRecordHead(HostFile& archive, RecordHead& head);

// The same for the head at `position`, mostly in one read, leaving the archive's own
// position as it is; `data_start` is where the record's data begins.
bool ReadRecordHeadAt(const HostFile& archive, std::int64_t position, RecordHead& head, std::int64_t& data_start);

}  // namespace mekzo
