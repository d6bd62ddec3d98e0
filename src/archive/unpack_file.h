// UnpackFile: one file record of an open archive becomes a file in the output directory.
#pragma once

#include <string_view>

#include "archive/decode_ahead.h"
#include "archive/extractor.h"
#include "archive/spinner.h"
#include "host/host.h"

namespace mekzo {

// `archive` is positioned at the record's magic; `output_dir` is the DOS directory to
// write into ("" for the current one). The data is decoded in the caller's area of
// `extractor` and written by its writer. `decoded`, when given, is the record's data decoded
// ahead, which is then written instead of decoded. Prints the file's console line; a read
// of the archive that fails also gives its reason on standard error, naming `archive_name`.
// Returns true when the file was extracted whole and checked, or the user declined to
// replace a file in the way; false when it was not (an error of its own with its message,
// a failed checksum, a file in the way that could not be deleted).
bool UnpackFile(HostState& host, HostFile& archive, std::string_view output_dir, Spinner& spinner,
                Extractor& extractor, const DecodedRecord* decoded = nullptr, std::string_view archive_name = {});

// The same for the record at `position` of the archive, whose own position is left as
// it is. `record_length` is the record's length as the catalogue found it, or 0: when it
// is known, the head and the data are read in one call where they fit.
bool UnpackFileAt(HostState& host, const HostFile& archive, std::int64_t position, std::int64_t record_length,
                  std::string_view output_dir, Spinner& spinner, Extractor& extractor,
                  const DecodedRecord* decoded = nullptr, std::string_view archive_name = {});

}  // namespace mekzo
