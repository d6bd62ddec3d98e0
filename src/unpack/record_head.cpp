#include "unpack/record_head.h"

#include <algorithm>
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

bool ReadRecordHeadAt(const HostFile& archive, std::int64_t position, RecordHead& head, std::int64_t& data_start) {
  // The header comes with this many bytes of name and text: a stored name has at most 12.
  constexpr std::size_t kNameGuess = 40;
  std::array<std::uint8_t, kFileRecordHeaderSize + kNameGuess> first;
  head.read_failed = false;
  const std::int64_t got = archive.ReadFullAt(first, position);
  if (got < static_cast<std::int64_t>(kFileRecordHeaderSize)) {
    head.read_failed = got < 0;
    return false;
  }
  head.header = DecodeFileRecord(std::span<const std::uint8_t, kFileRecordHeaderSize>(first.data(), kFileRecordHeaderSize));
  const std::size_t size = head.header.name_length + std::size_t{head.header.extra_length};
  const std::size_t have = std::min(size, static_cast<std::size_t>(got) - kFileRecordHeaderSize);
  std::string name_and_extra(reinterpret_cast<const char*>(first.data()) + kFileRecordHeaderSize, have);
  if (have < size) {
    if (static_cast<std::size_t>(got) < first.size()) return false;
    name_and_extra.resize(size);
    const std::span<std::uint8_t> rest(reinterpret_cast<std::uint8_t*>(name_and_extra.data()) + have, size - have);
    if (const std::int64_t more = archive.ReadFullAt(rest, position + static_cast<std::int64_t>(first.size()));
        more != static_cast<std::int64_t>(rest.size())) {
      head.read_failed = more < 0;
      return false;
    }
  }
  head.name = name_and_extra.substr(0, head.header.name_length);
  head.extra = name_and_extra.substr(head.header.name_length);
  data_start = position + static_cast<std::int64_t>(kFileRecordHeaderSize + size);
  return true;
}

}  // namespace mekzo
