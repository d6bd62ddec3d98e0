#include "archive/add_files.h"

#include "base/fatal.h"

namespace mekzo {

// Not built yet: the operation says so and fails rather than pretend.
void AddFiles(Program&) { ExitProgram(2, "The operation A, U, F and M is not available in this build."); }

}  // namespace mekzo
