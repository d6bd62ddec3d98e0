#pragma once

#include "archive/program.h"

namespace mekzo {

void MakeSelfExtracting(Program& program);

}  // namespace mekzo
