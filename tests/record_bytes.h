// Builds archive records byte by byte, so tests can make any archive, valid or hostile.
#pragma once

#include <cstdint>
#include <string>

#include "base/file_record.h"

namespace mekzo::test {

struct FileRecordSpec {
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

inline std::string FileRecordBytes(const FileRecordSpec& spec) {
  FileRecord record;
  record.name_length = static_cast<std::uint8_t>(spec.name.size());
  record.extra_length = static_cast<std::uint8_t>(spec.extra.size());
  record.initial_size = spec.initial_size >= 0 ? spec.initial_size : static_cast<std::int32_t>(spec.data.size());
  record.record_length = spec.record_length != -1
                             ? spec.record_length
                             : static_cast<std::int32_t>(24 + spec.name.size() + spec.extra.size() + spec.data.size());
  record.checksum = spec.checksum;
  record.file_time = spec.time;
  record.file_date = spec.date;
  record.method = spec.method;
  const auto header = EncodeFileRecord(record);
  return std::string(header.begin(), header.end()) + spec.name + spec.extra + spec.data;
}

// A stored file with its data; the listing shows its size and record length.
inline std::string StoredFile(const std::string& name, const std::string& data) {
  FileRecordSpec spec;
  spec.name = name;
  spec.data = data;
  return FileRecordBytes(spec);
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
