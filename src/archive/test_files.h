// The T operation: every selected file of the archive is decoded and its checksum
// verified, as extraction would, but nothing is written and nothing is asked.
#pragma once

#include "archive/extractor.h"
#include "archive/program.h"

namespace mekzo {

// Walks the catalogue as extraction does; one line per file, then the summary line.
// Error 5 when the catalogue holds no file; a file that is not whole counts in
// files_failed (status 11). The records are decoded through `extractor`, made as for
// extraction.
void TestFiles(Program& program, Extractor& extractor);

}  // namespace mekzo
