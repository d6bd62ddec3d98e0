// One node of the entry list: a catalogue of an archive, or the tree of found files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "format/record_kind.h"
#include "host/host.h"

namespace mekzo {

// Bytes [start, end) of the old archive; nothing when end is not past start.
struct ArchiveRange {
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool empty() const { return end <= start; }
};

struct CatalogueEntry {
  std::string name;  // at most 12 characters; empty for a closing "d" entry
  CatalogueEntry* next = nullptr;
  // The adding list: whether the entry goes into the new archive (its file packed, its
  // directory record written), and the old records copied just before it. New entries
  // start as written with nothing to copy; the closing entry copies the rest.
  bool written = true;
  ArchiveRange copied_before;
  // A catalogue: the offset of the entry's own record; the closing entry's is the
  // archive's size.
  std::int64_t record_at = 0;
  std::int64_t record_length = 0;  // a catalogue's file entries: that record's length; 0 otherwise
  // A catalogue for deletion: the old records that survive just before this entry; the
  // closing entry's run to the end of the archive.
  ArchiveRange kept_before;
  RecordKind kind = RecordKind::kFile;
  std::uint32_t stamp = 0;              // found files: packed DOS date and time
  CatalogueEntry* children = nullptr;   // found directories: the first entry inside
  std::optional<FileIdentity> packed_as;  // found files: the source as it was packed
};

}  // namespace mekzo
