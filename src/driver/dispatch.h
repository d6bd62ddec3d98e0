// Runs the one operation that the command line selects.
#pragma once

#include "archive/program.h"

namespace mekzo {

// S wins over every other letter, any adding letter over E, T, D and V, E over T, T over
// D; V is the default. Without an archive argument every operation shows the usage screen.
void Dispatch(Program& program);

}  // namespace mekzo
