// The three kinds of record an archive holds, each named by the letter after "ZMk": a
// file, the start of a directory, and the end of one (also the end of the archive).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace mekzo {

enum class RecordKind : char { kFile = 'F', kDirectory = 'D', kDirectoryEnd = 'd' };

// The letter that names the kind in the archive.
inline constexpr char LetterOf(RecordKind kind) { return static_cast<char>(kind); }

// The kind a record's fourth byte names, or nothing for a byte that names none.
inline constexpr std::optional<RecordKind> RecordKindOf(std::uint8_t letter) {
  switch (letter) {
    case 'F': return RecordKind::kFile;
    case 'D': return RecordKind::kDirectory;
    case 'd': return RecordKind::kDirectoryEnd;
    default: return std::nullopt;
  }
}

// Every record begins with these three bytes and its kind's letter.
inline constexpr std::array<std::uint8_t, 3> kRecordMagic{'Z', 'M', 'k'};
inline bool HasRecordMagic(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 4 && bytes[0] == kRecordMagic[0] && bytes[1] == kRecordMagic[1] &&
         bytes[2] == kRecordMagic[2];
}

// A directory record: the magic, the time stamp (4 bytes), a byte that must be 0, the
// name's length, then the name; its end record is the magic alone.
inline constexpr std::size_t kDirRecordHeaderSize = 10;
inline constexpr std::size_t kDirEndRecordSize = 4;
inline constexpr std::array<std::uint8_t, kDirEndRecordSize> kDirEndRecord{'Z', 'M', 'k', 'd'};

// The record of a directory named `name` (at most 255 bytes), its stamp 0.
inline std::vector<std::uint8_t> EncodeDirRecord(std::string_view name) {
  std::vector<std::uint8_t> bytes(kDirRecordHeaderSize + name.size(), 0);
  bytes[0] = kRecordMagic[0];
  bytes[1] = kRecordMagic[1];
  bytes[2] = kRecordMagic[2];
  bytes[3] = static_cast<std::uint8_t>(LetterOf(RecordKind::kDirectory));
  bytes[9] = static_cast<std::uint8_t>(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) bytes[kDirRecordHeaderSize + i] = static_cast<std::uint8_t>(name[i]);
  return bytes;
}

}  // namespace mekzo
