/*
 * Declares the operation that packs selected files into a new or existing archive.
 */
#pragma once

#include "archive/program.h"

namespace mekzo {

void AddFiles(Program& program);

}  // namespace mekzo
