// The source of a record's coded data: blocks read at the data's place in the archive,
// never past the record's end, so that a stream that runs on into the next record has
// been cut short. The archive's own position is left as it is: a thread that decodes
// ahead reads beside the one that reads the records in their turn. The first bytes may
// have come with the record's head, in the same buffer: the reader has taken them before
// it asks for more.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "host/host.h"

namespace mekzo {

struct RecordSource {
  const HostFile* archive;
  std::int64_t offset;  // where the data not yet read begins in the archive
  std::int64_t left;    // data bytes of the record not yet read
  std::span<std::uint8_t> buffer;
  bool read_failed = false;  // the data ended at a failed read, not at the archive's end
  std::span<const std::uint8_t> ready{};  // the data's first bytes, read with the head: handed out first
  std::span<const std::uint8_t> Next() {
    if (!ready.empty()) return std::exchange(ready, {});
    if (left <= 0) return {};
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(buffer.size())));
    const std::int64_t got = archive->ReadFullAt(buffer.first(n), offset);
    if (got <= 0) {
      read_failed = got < 0;
      left = 0;
      return {};
    }
    offset += got;
    left -= got;
    return buffer.first(static_cast<std::size_t>(got));
  }
};

}  // namespace mekzo
