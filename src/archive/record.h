// Reading, stepping through, writing and range-copying the records of an archive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "format/record_kind.h"
#include "host/host.h"

namespace mekzo {

// The in-memory view of one record. The end of the top level reads as a directory's end
// named "<<>>".
struct RecordCursor {
  RecordKind kind = RecordKind::kDirectoryEnd;
  std::int64_t length = 0;        // record_length; 10 + n for a directory; 4 for its end
  std::int32_t initial_size = 0;  // file records only
  std::uint32_t checksum = 0;
  std::uint32_t stamp = 0;        // time in the low half, date in the high half
  std::uint8_t method = 0;
  std::uint8_t version = 0;
  std::string name;               // at most 20 characters
  std::int64_t position = 0;      // absolute file offset; 0 before the first read
  bool at_end = false;            // the end of the archive file
  // The old archive's size, taken at the first record: it never changes while it is read.
  std::int64_t archive_size = -1;
  // The ahead_length bytes from ahead_at on that the last read took beyond the head it
  // was for: the heads of the small records after it are read from here, not from the
  // archive. The buffer is made once for the walk.
  std::vector<std::uint8_t> ahead;
  std::int64_t ahead_at = 0;
  std::size_t ahead_length = 0;
};

// Whether the archive's own name (not its directory) contains ".EXE": the records of such
// an archive begin behind the self-extractor stub.
bool IsSelfExtractingName(std::string_view archive_name);

// The open old archive as its readers see it. The host and the name serve the system's
// reason when a read fails.
struct OldArchive {
  HostState& host;
  HostFile& file;
  std::string_view name;
  std::int64_t first_record = 0;  // 0, or the stub's length in front of a self-extracting archive
};

// The new archive as its writers see it; a failed write is error 3 with the system's reason.
struct NewArchive {
  HostState& host;
  HostFile& file;
  const std::string& name;  // its temporary name, once created
};

// Reads the record at cursor.position of the old archive, at its first record when the
// position is 0; error 1 on a bad record.
void ReadRecord(const OldArchive& archive, RecordCursor& cursor);
void AdvanceRecord(RecordCursor& cursor);
void NextRecord(const OldArchive& archive, RecordCursor& cursor);
void WriteDirRecord(const NewArchive& archive, const std::string& name);
void WriteDirEndRecord(const NewArchive& archive);
// Copies bytes [start, end) of the old archive to the new archive's current position.
void CopyArchiveRange(const OldArchive& from, const NewArchive& to, std::int64_t start, std::int64_t end);

}  // namespace mekzo
