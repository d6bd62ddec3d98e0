// UnpackFile: one file record of an open archive becomes a file in the output directory.
#pragma once

#include <string_view>

#include "host/host.h"

namespace mekzo {

// The unpacker's spinner goes on where the previous file left it.
struct Spinner {
  int index = 3;
};

// Readies the unpacker ahead of the first file: its work area, and the thread that
// writes the output where a second core is there.
void PrepareUnpacking();

// `archive` is positioned at the record's magic; `output_dir` is the DOS directory to
// write into ("" for the current one). Prints the file's console line. Returns false
// after an error of its own (its message printed), true otherwise.
bool UnpackFile(HostState& host, HostFile& archive, std::string_view output_dir, Spinner& spinner);

}  // namespace mekzo
