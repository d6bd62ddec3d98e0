// The 24-byte header of a file record, shared by the packer, the unpacker and the archive code.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace mekzo {

inline constexpr std::size_t kFileRecordHeaderSize = 24;
inline constexpr std::int32_t kStubLength = 1850;  // stub_length: the self-extractor in front
inline constexpr std::uint8_t kRecordVersion = 0x11;

enum : std::uint8_t { kMethodStored = 0, kMethodMarched = 1, kMethodCompressed = 2 };

struct FileRecord {
  std::array<std::uint8_t, 4> magic{'Z', 'M', 'k', 'F'};
  std::int32_t record_length = 0;
  std::int32_t initial_size = 0;
  std::uint32_t checksum = 0;
  std::uint16_t file_time = 0;
  std::uint16_t file_date = 0;
  std::uint8_t method = kMethodStored;
  std::uint8_t version = kRecordVersion;
  std::uint8_t name_length = 0;
  std::uint8_t extra_length = 0;
};

// Whether the header begins as a file record's does.
inline bool HasFileMagic(const FileRecord& record) { return record.magic == FileRecord{}.magic; }
// Where a record's data begins, counted from the record's start, and how many bytes of it
// the record says it holds: fewer than none when its length is too short for its name.
inline std::int64_t DataOffset(const FileRecord& record) {
  return std::int64_t{kFileRecordHeaderSize} + record.name_length + record.extra_length;
}
inline std::int64_t DataLength(const FileRecord& record) { return record.record_length - DataOffset(record); }

std::array<std::uint8_t, kFileRecordHeaderSize> EncodeFileRecord(const FileRecord& record);
// Reads the fields as they stand; checking them is the caller's business.
FileRecord DecodeFileRecord(std::span<const std::uint8_t, kFileRecordHeaderSize> bytes);

// Little-endian helpers for the archive's numbers.
inline std::uint32_t LoadLe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
inline std::uint16_t LoadLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline void StoreLe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline void StoreLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace mekzo
