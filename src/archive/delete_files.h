// The D operation: the new archive is the old one without the selected file records.
#pragma once

#include "archive/program.h"

namespace mekzo {

// Copies the ranges that survive (a catalogue built for D) into new_archive_file and lists
// the removed names; the dispatch then calls ReplaceArchive.
void DeleteFiles(Program& program);

}  // namespace mekzo
