#pragma once

#include "archive/program.h"

namespace mekzo {

// Called before the archive is opened and catalogued: the unpacker gets ready meanwhile.
void PrepareExtraction();

// Returns whether every selected file was extracted whole and checked (a replacement
// the user declined counts as done).
bool ExtractFiles(Program& program);

}  // namespace mekzo
