// The catalogue: the records of one archive directory that the masks and the operation select.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/program.h"
#include "archive/record.h"

namespace mekzo {

// Walks the records inside archive_subdir of the open old archive and hangs one entry per
// selected record from list_head, then the closing entry. For V and E the closing entry
// (the directory's own end, or the end of the archive) is counted; for D (delete_files) only
// the matching files are, and the entries' copy ranges are what survives the deletion.
// Error 1 on a bad archive, error 9 when archive_subdir does not exist.
std::uint64_t BuildCatalogue(Program& program, const std::vector<std::string>& masks, bool recurse);

// Moves a cursor holding the archive's first record to the first record inside `target`
// (such as "DOC\\SRC\\"; empty is the top level). Error 9 when there is no such directory.
void DescendToSubdir(Program& program, RecordCursor& cursor, std::string_view target);

// Moves a cursor at a directory record to the end record that balances it; the end of the
// archive ends the skip at the latest.
void SkipSubtree(Program& program, RecordCursor& cursor);

}  // namespace mekzo
