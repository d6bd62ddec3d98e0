#pragma once

#include "archive/program.h"

namespace mekzo {

// Called before the archive is opened and catalogued: the unpacker gets ready meanwhile.
void PrepareExtraction();

// Every selected file that is not extracted whole and checked counts in files_failed (a
// replacement the user declines is done as the user wished).
void ExtractFiles(Program& program);

}  // namespace mekzo
