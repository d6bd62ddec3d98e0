#pragma once

#include "archive/program.h"

namespace mekzo {

// Called before the archive is opened and catalogued: the unpacker gets ready meanwhile.
void PrepareExtraction();

void ExtractFiles(Program& program);

}  // namespace mekzo
