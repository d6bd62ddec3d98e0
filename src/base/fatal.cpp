/*
 * Throws ProgramExit with status and message ready, so the catcher needs no table.
 */
#include "base/fatal.h"

namespace mekzo {

void FatalError(ExitReason reason, std::string_view detail) {
  throw ProgramExit{StatusOf(reason), ExitMessage(reason, detail)};
}

void ExitProgram(ExitReason reason) { FatalError(reason); }

}  // namespace mekzo
