// Builds archive records byte by byte, so tests can make any archive, valid or hostile:
// the one record builder of the tests.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "format/checksum.h"
#include "format/file_record.h"

namespace mekzo::test {

struct FileRecordFields {
  std::string name;
  std::string data;                // stored as it stands
  std::optional<std::int32_t> initial_size;   // else the size of data
  std::optional<std::int32_t> record_length;  // else header, name, extra and data
  std::uint32_t checksum = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  std::uint8_t method = kMethodStored;
  std::string extra;
};

inline std::string FileRecordBytes(const FileRecordFields& fields) {
  FileRecord record;
  record.name_length = static_cast<std::uint8_t>(fields.name.size());
  record.extra_length = static_cast<std::uint8_t>(fields.extra.size());
  record.initial_size = fields.initial_size.value_or(static_cast<std::int32_t>(fields.data.size()));
  record.record_length = fields.record_length.value_or(
      static_cast<std::int32_t>(kFileRecordHeaderSize + fields.name.size() + fields.extra.size() + fields.data.size()));
  record.checksum = fields.checksum;
  record.file_time = fields.time;
  record.file_date = fields.date;
  record.method = fields.method;
  const auto header = EncodeFileRecord(record);
  return std::string(header.begin(), header.end()) + fields.name + fields.extra + fields.data;
}

inline std::uint32_t ChecksumOfText(const std::string& data) {
  return ChecksumOf(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

// The fields of a stored file whose checksum is right.
inline FileRecordFields CheckedFields(const std::string& name, const std::string& data) {
  FileRecordFields fields;
  fields.name = name;
  fields.data = data;
  fields.checksum = ChecksumOfText(data);
  return fields;
}

// A stored file whose checksum is right, as extraction and the self-extractor want it.
inline std::string CheckedFile(const std::string& name, const std::string& data) {
  return FileRecordBytes(CheckedFields(name, data));
}

// A stored file with its data and a checksum of 0; the listing shows its size and record
// length.
inline std::string StoredFile(const std::string& name, const std::string& data) {
  FileRecordFields fields;
  fields.name = name;
  fields.data = data;
  return FileRecordBytes(fields);
}

// `reserved` is the byte before the name's length, which readers must ignore.
inline std::string DirRecordBytes(const std::string& name, std::uint8_t reserved = 0) {
  return std::string("ZMkD") + std::string(4, '\0') + static_cast<char>(reserved) +
         static_cast<char>(name.size()) + name;
}

inline std::string DirEndBytes() { return "ZMkd"; }

// A packed DOS date and time.
inline std::uint16_t DosDate(int year, int month, int day) {
  return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
}
inline std::uint16_t DosTime(int hours, int minutes, int seconds) {
  return static_cast<std::uint16_t>(hours << 11 | minutes << 5 | seconds / 2);
}

}  // namespace mekzo::test
