// The last step of M: the source files that were packed are deleted.
#pragma once

#include "archive/program.h"

namespace mekzo {

// Walks the merged list as the adding loop does and deletes every file that was packed and
// is still as it was packed (same file, size and modification time). A file that changed
// since, or cannot be deleted, is kept, named in a message, and counted in files_failed;
// the walk goes on. Directories are never removed. Runs only after the new archive has
// replaced the old one.
void DeleteSources(Program& program);

}  // namespace mekzo
