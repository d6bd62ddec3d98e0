// PackFile: one source file becomes one complete file record in the archive being written.
#pragma once

#include <string_view>

#include "host/host.h"

namespace mekzo {

// Appends the file record of the source file `source_dos_path` at the current position of
// `archive` and leaves the archive positioned just behind it. Prints the path and the
// progress marks on a new console line. Ends the program (ProgramExit) on its errors.
void PackFile(HostState& host, HostFile& archive, std::string_view source_dos_path);

}  // namespace mekzo
