/*
 * Reads the head of a file record and checks whether its header can be decoded. One reader takes
 * the head from the archive's current position in two reads, so successive calls depend on where
 * the last one stopped. The two positional readers load a larger piece first and parse it in
 * memory through a shared helper; the one that also fetches data falls back to the plain one when
 * its piece does not hold a whole head. None of the readers judges the header's values, so that
 * check is a separate step for the caller.
 */
#include "unpack/record_head.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace mekzo {

std::optional<UnpackError> HeaderFault(const FileRecord& header) {
  if (!HasFileMagic(header)) return kBadSignature;
  // Only a version above kRecordVersion is refused; lower ones pass.
  if (header.version > kRecordVersion) return kBadVersion;
  if (header.method != kMethodStored && header.method != kMethodMarched) return kUnknownMethod;
  // Sizes stay below 2^31: a negative one is no size at all.
  if (header.initial_size < 0) return kBadArchive;
  return std::nullopt;
}

bool ReadRecordHead(HostFile& archive, RecordHead& head) {
  std::array<std::uint8_t, kFileRecordHeaderSize> header_bytes;
  head.read_failed = false;
  // A negative count marks a failed read. A count from 0 up to one byte short of the header means
  // the archive ended, and read_failed stays false.
  if (const std::int64_t got = archive.ReadFull(header_bytes); got != static_cast<std::int64_t>(header_bytes.size())) {
    head.read_failed = got < 0;
    return false;
  }
  head.header = DecodeFileRecord(header_bytes);
  // One string takes both texts, so a single read fills it; the name's length then splits it.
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

namespace {

// The head at the start of `bytes`, which begin at the record's magic; false when they
// end before it does. `head_size` counts the header, the name and the extra text.
bool DecodeRecordHead(std::span<const std::uint8_t> bytes, RecordHead& head, std::size_t& head_size) {
  if (bytes.size() < kFileRecordHeaderSize) return false;
  // The header is stored before the texts are known to fit: ReadRecordHeadAt takes the lengths
  // from it after a false return.
  head.header = DecodeFileRecord(bytes.first<kFileRecordHeaderSize>());
  const std::size_t size = head.header.name_length + std::size_t{head.header.extra_length};
  // The check above keeps this subtraction from wrapping below zero.
  if (bytes.size() - kFileRecordHeaderSize < size) return false;
  const auto* text = reinterpret_cast<const char*>(bytes.data()) + kFileRecordHeaderSize;
  head.name.assign(text, head.header.name_length);
  head.extra.assign(text + head.header.name_length, head.header.extra_length);
  head_size = kFileRecordHeaderSize + size;
  return true;
}

}  // namespace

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
  std::size_t head_size = 0;
  if (DecodeRecordHead(std::span(first).first(static_cast<std::size_t>(got)), head, head_size)) {
    data_start = position + static_cast<std::int64_t>(head_size);
    // Bytes read beyond the head are dropped here.
    return true;
  }
  // A longer extra text: the rest of it in a second read.
  if (static_cast<std::size_t>(got) < first.size()) return false;
  // The buffer was full and still too short, so size is above kNameGuess and the subtraction below
  // cannot wrap. With a name of 12 and an extra text of 100, size is 112: 40 bytes are in hand and
  // 72 are read.
  const std::size_t size = head.header.name_length + std::size_t{head.header.extra_length};
  std::string name_and_extra(reinterpret_cast<const char*>(first.data()) + kFileRecordHeaderSize, kNameGuess);
  // Growing the string keeps the 40 bytes already copied and makes room for the rest behind them.
  name_and_extra.resize(size);
  const std::span<std::uint8_t> rest(reinterpret_cast<std::uint8_t*>(name_and_extra.data()) + kNameGuess, size - kNameGuess);
  if (const std::int64_t more = archive.ReadFullAt(rest, position + static_cast<std::int64_t>(first.size()));
      more != static_cast<std::int64_t>(rest.size())) {
    head.read_failed = more < 0;
    return false;
  }
  head.name = name_and_extra.substr(0, head.header.name_length);
  head.extra = name_and_extra.substr(head.header.name_length);
  data_start = position + static_cast<std::int64_t>(kFileRecordHeaderSize + size);
  return true;
}

bool ReadRecordHeadWithDataAt(const HostFile& archive, std::int64_t position, std::int64_t record_length,
                              std::span<std::uint8_t> buffer, RecordHead& head, std::int64_t& data_start,
                              std::span<const std::uint8_t>& ready) {
  ready = {};
  if (record_length > 0 && !buffer.empty()) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(record_length, static_cast<std::int64_t>(buffer.size())));
    const std::int64_t got = archive.ReadFullAt(buffer.first(want), position);
    std::size_t head_size = 0;
    if (got > 0 && DecodeRecordHead(buffer.first(static_cast<std::size_t>(got)), head, head_size)) {
      head.read_failed = false;
      // Data not handed out in ready begins at data_start + ready.size().
      data_start = position + static_cast<std::int64_t>(head_size);
      // Never past the record's data, whatever the catalogue said of its length.
      const std::int64_t data = std::min(got - static_cast<std::int64_t>(head_size), std::max(DataLength(head.header), std::int64_t{0}));
      // A negative data length was raised to 0 above, so the cast cannot turn it into a huge size.
      ready = std::span<const std::uint8_t>(buffer.data() + head_size, static_cast<std::size_t>(data));
      return true;
    }
  }
  // A failed attempt may have overwritten head.header; this call starts afresh and sets
  // read_failed itself.
  return ReadRecordHeadAt(archive, position, head, data_start);
}

}  // namespace mekzo
