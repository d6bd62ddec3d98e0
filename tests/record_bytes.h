// Builds archive records byte by byte, so tests can make any archive, valid or hostile.
#pragma once

#include <cstdint>
#include <string>

#include "format/file_record.h"

namespace mekzo::test {

struct FileRecordFields {
  std::string name;
  std::string data;                // stored as it stands
  std::int32_t initial_size = -1;  // -1: the size of data
  std::int32_t record_length = -1; // -1: header, name, extra and data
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
  record.initial_size = fields.initial_size >= 0 ? fields.initial_size : static_cast<std::int32_t>(fields.data.size());
  record.record_length = fields.record_length != -1
                             ? fields.record_length
                             : static_cast<std::int32_t>(24 + fields.name.size() + fields.extra.size() + fields.data.size());
  record.checksum = fields.checksum;
  record.file_time = fields.time;
  record.file_date = fields.date;
  record.method = fields.method;
  const auto header = EncodeFileRecord(record);
  return std::string(header.begin(), header.end()) + fields.name + fields.extra + fields.data;
}

// A stored file with its data; the listing shows its size and record length.
inline std::string StoredFile(const std::string& name, const std::string& data) {
  FileRecordFields fields;
  fields.name = name;
  fields.data = data;
  return FileRecordBytes(fields);
}

inline std::string DirRecordBytes(const std::string& name) {
  return std::string("ZMkD") + std::string(5, '\0') + static_cast<char>(name.size()) + name;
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
