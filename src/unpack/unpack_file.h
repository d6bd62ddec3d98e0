// UnpackFile: one file record of an open archive becomes a file in the output directory.
#pragma once

#include <string_view>

#include "host/host.h"
#include "unpack/decode_ahead.h"
#include "unpack/spinner.h"

namespace mekzo {

// Readies the unpacker ahead of the first file: its work area.
void PrepareUnpacking();

// `archive` is positioned at the record's magic; `output_dir` is the DOS directory to
// write into ("" for the current one). `decoded`, when given, is the record's data decoded
// ahead, which is then written instead of decoded. Prints the file's console line.
// Returns false after an error of its own (its message printed), true otherwise.
bool UnpackFile(HostState& host, HostFile& archive, std::string_view output_dir, Spinner& spinner,
                const DecodedRecord* decoded = nullptr);

// The same for the record at `position` of the archive, whose own position is left as
// it is.
bool UnpackFileAt(HostState& host, const HostFile& archive, std::int64_t position, std::string_view output_dir,
                  Spinner& spinner, const DecodedRecord* decoded = nullptr);

}  // namespace mekzo
