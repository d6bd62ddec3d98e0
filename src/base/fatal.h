// How the program stops: every layer throws ProgramExit; main prints its line and exits.
#pragma once

#include <string>
#include <string_view>

#include "base/exit_status.h"

namespace mekzo {

// Ends the run. `message` is code page 866 text printed as one line; empty prints nothing.
struct ProgramExit {
  int status;
  std::string message;
};

// An error of the archiver: prints the reason's message, `detail` (the archive's name, the
// archive directory or a source file's path) in its place holder, and ends the program
// with the reason's status.
[[noreturn]] void FatalError(ExitReason reason, std::string_view detail = {});

// Ends the program for a reason that is no error (the overwrite question of S declined).
[[noreturn]] void ExitProgram(ExitReason reason);

}  // namespace mekzo
