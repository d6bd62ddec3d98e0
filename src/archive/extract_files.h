#pragma once

#include "archive/program.h"

namespace mekzo {

void ExtractFiles(Program& program);

}  // namespace mekzo
