#include "archive/extract_files.h"

#include "base/fatal.h"

namespace mekzo {

// Not built yet: the operation says so and fails rather than pretend.
void ExtractFiles(Program&) { ExitProgram(2, "The operation E is not available in this build."); }

}  // namespace mekzo
