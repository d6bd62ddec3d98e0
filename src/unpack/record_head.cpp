#include "unpack/record_head.h"

#include <array>
#include <cstdint>
#include <span>

namespace mekzo {

bool ReadRecordHead(HostFile& archive, RecordHead& head) {
  std::array<std::uint8_t, kFileRecordHeaderSize> header_bytes;
  head.read_failed = false;
  if (const std::int64_t got = archive.ReadFull(header_bytes); got != static_cast<std::int64_t>(header_bytes.size())) {
    head.read_failed = got < 0;
    return false;
  }
  head.header = DecodeFileRecord(header_bytes);
  std::string name_and_extra(head.header.name_length + std::size_t{head.header.extra_length}, '\0');
  const std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(name_and_extra.data()), name_and_extra.size());
  if (const std::int64_t got = archive.ReadFull(bytes); got != static_cast<std::int64_t>(name_and_extra.size())) {
    head.read_failed = got < 0;
    return false;
  }
  head.name = name_and_extra.substr(0, head.header.name_length);
  head.extra = name_and_extra.substr(head.header.name_length);
  return true;
}

}  // namespace mekzo
