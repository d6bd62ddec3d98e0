// PackFile: one source file becomes one complete file record in the archive being written.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"

namespace mekzo {

// Appends the file record of the source file `source_dos_path` at the current position of
// `archive` and leaves the archive positioned just behind it. Prints the path and the
// progress marks on a new console line. Ends the program (ProgramExit) on its errors.
// Returns the identity of the source as it was opened (nullopt when the host cannot
// tell it), so that a move deletes only a source that is still what was packed.
std::optional<FileIdentity> PackFile(HostState& host, HostFile& archive, std::string_view source_dos_path);

// As above, holding at most `memory_bound` bytes of the intermediate stream in memory
// (the rest goes to a temporary file without a name). PackFile uses a few MiB.
std::optional<FileIdentity> PackFile(HostState& host, HostFile& archive, std::string_view source_dos_path,
                                     std::size_t memory_bound);

// The name a record stores for a source path: its name and extension (at most 8 and 4
// characters, the extension with its dot), ASCII letters upper-cased. readme.txt gives
// README.TXT.
std::string MakeStoredName(std::string_view path);

}  // namespace mekzo
