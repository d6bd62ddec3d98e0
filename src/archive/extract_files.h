#pragma once

#include "archive/extractor.h"
#include "archive/program.h"

namespace mekzo {

// `extractor` is made before the archive is opened, so that a run short of memory says so
// first; the files are decoded and written through it. Every selected file that is not extracted whole and checked counts in files_failed (a
// replacement the user declines is done as the user wished).
void ExtractFiles(Program& program, Extractor& extractor);

}  // namespace mekzo
