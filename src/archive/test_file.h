// TestFile: one file record of an open archive is decoded completely and its checksum
// verified; nothing is written anywhere and nothing is asked.
#pragma once

#include <string_view>

#include "archive/decode_ahead.h"
#include "archive/extractor.h"
#include "archive/spinner.h"
#include "host/host.h"

namespace mekzo {

// `archive` is positioned at the record's magic; `shown_dir` goes in front of the name
// on the console line ("" or ending with '\'). `decoded`, when given, is the record's
// data decoded ahead; otherwise it is decoded in the caller's area of `extractor`. Prints the file's line: the name, two blanks, then "OK" or the
// unpacker's own text for what is wrong. Returns whether the file is whole.
// *read_failed, when given, tells whether a failure came from a read of the archive that
// failed rather than from the record.
bool TestFile(HostFile& archive, std::string_view shown_dir, Spinner& spinner, Extractor& extractor,
              const DecodedRecord* decoded = nullptr, bool* read_failed = nullptr);

}  // namespace mekzo
