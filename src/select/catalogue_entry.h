// One node of the entry list: a catalogue of an archive, or the tree of found files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "format/record_kind.h"
#include "host/host.h"

namespace mekzo {

struct CatalogueEntry {
  std::string name;  // at most 12 characters; empty for a closing "d" entry
  CatalogueEntry* next = nullptr;
  std::int64_t copy_start = 0;  // -1 in the adding list: not written
  std::int64_t copy_end = 0;    // in a catalogue: the offset of the entry's own record
  RecordKind kind = RecordKind::kFile;
  std::uint32_t stamp = 0;              // found files: packed DOS date and time
  CatalogueEntry* children = nullptr;   // found directories: the first entry inside
  std::optional<FileIdentity> packed_as;  // found files: the source as it was packed
};

}  // namespace mekzo
