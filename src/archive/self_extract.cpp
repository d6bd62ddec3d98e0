#include "archive/self_extract.h"

#include "base/fatal.h"

namespace mekzo {

// Not built yet: the operation says so and fails rather than pretend.
void MakeSelfExtracting(Program&) { ExitProgram(2, "The operation S is not available in this build."); }

}  // namespace mekzo
