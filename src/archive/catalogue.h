// The catalogue: the records of one archive directory that the masks and the operation select.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "archive/record.h"
#include "select/catalogue_entry.h"

namespace mekzo {

// What a catalogue is built for. The operation that runs decides, not the letters given:
// `-e -d` extracts, and its catalogue must be one for reading.
enum class CatalogueFor {
  kReading,   // V, E: matching files and the directory entries, the closing entry counted
  kDeletion,  // D: matching files only; the copy ranges are what survives the deletion
};

// Walks the records inside `subdir` of the old archive (an archive directory such as
// "DOC\\"; empty is the top level) and hangs one entry per selected record from
// list_head, each one from `entries`, then the closing entry. For reading the closing
// entry (the directory's own end, or the end of the archive) is counted; for deletion
// only the matching files are. Error 1 on a bad archive (also a directory end record at
// the top level, which closes nothing), error 9 when `subdir` does not exist.
// `files_seen`, when given, receives the number of file records the walk weighed against
// the masks, selected or not.
std::uint64_t BuildCatalogue(const OldArchive& archive, std::deque<CatalogueEntry>& entries,
                             CatalogueEntry& list_head, std::string_view subdir,
                             const std::vector<std::string>& masks, bool recurse, CatalogueFor use,
                             std::uint64_t* files_seen = nullptr);

// Walks every record of the old archive once: error 1 unless each one reads and no end
// record stands at the top level. For walks that see only part of the archive, such as
// one inside an archive directory, and before an archive is rewritten.
void CheckWholeArchive(const OldArchive& archive);

// Moves a cursor holding the archive's first record to the first record inside `target`
// (such as "DOC\\SRC\\"; empty is the top level). Error 9, naming `target`, when there is
// no such directory.
void DescendToSubdir(const OldArchive& archive, RecordCursor& cursor, std::string_view target);

// Moves a cursor at a directory record to the end record that balances it; the end of the
// archive ends the skip at the latest.
void SkipSubtree(const OldArchive& archive, RecordCursor& cursor);

}  // namespace mekzo
