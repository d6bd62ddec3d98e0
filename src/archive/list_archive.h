// The V operation: one row per file and subdirectory of the catalogue, then the totals.
#pragma once

#include <cstdint>
#include <string>

#include "archive/program.h"

namespace mekzo {

// Lists the catalogue hanging from list_head (built by BuildCatalogue), re-reading each
// record from the open old archive, and closes the archive.
void ListArchive(Program& program);

// The ratio column: "-----%" when the record is empty or more than four times the file,
// otherwise packed / initial as a percentage in five characters and "%" (" 45.3%").
std::string FormatRatio(std::int64_t initial, std::int64_t packed);

// "Stored", "Marched", "Compressed"; "Unknown" for a method no writer uses.
std::string MethodName(std::uint8_t method);

}  // namespace mekzo
