// The last step of M: the source files that were packed are deleted.
#pragma once

#include "archive/program.h"

namespace mekzo {

// Walks the merged list as the adding loop does and deletes every file that was packed;
// a file that cannot be deleted is named in a message and the walk goes on. Directories
// are never removed. Runs only after the new archive has replaced the old one. Returns
// whether every one was deleted.
bool DeleteSources(Program& program);

}  // namespace mekzo
