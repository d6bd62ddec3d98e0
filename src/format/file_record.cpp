/*
 * Converts a file record's header to and from its 24 bytes at fixed offsets, so struct padding and
 * host byte order never matter; both functions must use the same offsets.
 */
#include "format/file_record.h"

namespace mekzo {

std::array<std::uint8_t, kFileRecordHeaderSize> EncodeFileRecord(const FileRecord& r) {
  std::array<std::uint8_t, kFileRecordHeaderSize> b{};
  for (int i = 0; i < 4; ++i) b[i] = r.magic[i];
  // Signed lengths keep their bit pattern: -1 becomes FF FF FF FF and decodes to -1 again.
  StoreLe32(&b[4], static_cast<std::uint32_t>(r.record_length));
  StoreLe32(&b[8], static_cast<std::uint32_t>(r.initial_size));
  StoreLe32(&b[12], r.checksum);
  StoreLe16(&b[16], r.file_time);
  StoreLe16(&b[18], r.file_date);
  b[20] = r.method;
  b[21] = r.version;
  b[22] = r.name_length;
  b[23] = r.extra_length;
  return b;
}

FileRecord DecodeFileRecord(std::span<const std::uint8_t, kFileRecordHeaderSize> b) {
  FileRecord r;
  // Overwrites the default magic, so HasFileMagic tests the bytes actually read.
  for (int i = 0; i < 4; ++i) r.magic[i] = b[i];
  r.record_length = static_cast<std::int32_t>(LoadLe32(&b[4]));
  r.initial_size = static_cast<std::int32_t>(LoadLe32(&b[8]));
  r.checksum = LoadLe32(&b[12]);
  r.file_time = LoadLe16(&b[16]);
  r.file_date = LoadLe16(&b[18]);
  r.method = b[20];
  r.version = b[21];
  r.name_length = b[22];
  r.extra_length = b[23];
  return r;
}

}  // namespace mekzo
