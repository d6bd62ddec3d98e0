#include "archive/record.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "base/fatal.h"
#include "base/file_record.h"

namespace mekzo {
namespace {

constexpr std::size_t kMostHeaderBytes = 44;  // one read per record, never more
constexpr std::size_t kLongestRecordName = 20;
constexpr std::int64_t kLastPosition = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kCopyChunk = 32768;

[[noreturn]] void BadArchive() { FatalError(ExitReason::kBadArchive); }

// A read that failed is not a damaged archive: the system's reason goes to standard
// error beside the message, so that a healthy archive on a failing disk is told apart.
[[noreturn]] void UnreadableArchive(const OldArchive& archive) {
  ExplainFailure(archive.host, archive.name);
  BadArchive();
}

// A write to the new archive failed: error 3, with the system's reason.
void WriteOrFail(const NewArchive& archive, std::span<const std::uint8_t> bytes) {
  if (archive.file.Write(bytes)) return;
  ExplainFailure(archive.host, archive.name);
  FatalError(ExitReason::kCannotWrite);
}

void SetEndOfArchive(RecordCursor& cursor) {
  cursor.kind = 'd';
  cursor.length = 4;
  cursor.name = "<<>>";  // no record can bear it: record names have no '<'
  cursor.at_end = true;
}

}  // namespace

bool IsSelfExtractingName(std::string_view archive_name) {
  const std::size_t name_start = archive_name.find_last_of("\\:") + 1;  // 0 without a directory
  return archive_name.find(".EXE", name_start) != std::string_view::npos;
}

void ReadRecord(const OldArchive& archive, RecordCursor& cursor) {
  if (cursor.position == 0) cursor.position = archive.first_record;

  cursor.initial_size = 0;
  cursor.checksum = 0;
  cursor.stamp = 0;
  cursor.method = 0;
  cursor.version = 0;
  cursor.name.clear();
  cursor.at_end = false;

  if (cursor.archive_size < 0) cursor.archive_size = archive.file.Size();
  const std::int64_t size = cursor.archive_size;
  if (size < 0) UnreadableArchive(archive);
  if (cursor.position < 0) BadArchive();
  if (cursor.position >= size) {
    SetEndOfArchive(cursor);
    return;
  }

  std::array<std::uint8_t, kMostHeaderBytes> bytes{};
  const std::int64_t got = archive.file.ReadFullAt(bytes, cursor.position);
  if (got < 0) UnreadableArchive(archive);
  const auto have = static_cast<std::size_t>(got);

  // Bytes the header and name need; an unknown kind needs more than can ever be read.
  std::size_t needed = kMostHeaderBytes + 1;
  if (have >= 4) {
    switch (bytes[3]) {
      case 'F': needed = kFileRecordHeaderSize + bytes[22]; break;
      case 'D': needed = 10 + std::size_t{bytes[9]}; break;
      case 'd': needed = 4; break;
      default: break;
    }
  }
  if (have < 4 || bytes[0] != 'Z' || bytes[1] != 'M' || bytes[2] != 'k' || needed > have) BadArchive();

  cursor.kind = static_cast<char>(bytes[3]);
  switch (cursor.kind) {
    case 'F': {
      const FileRecord record = DecodeFileRecord(std::span<const std::uint8_t, 24>(bytes.data(), 24));
      // A record shorter than its own header, name and extra text would leave the walk
      // standing or send it backwards.
      if (record.record_length < static_cast<std::int32_t>(needed + record.extra_length)) BadArchive();
      cursor.length = record.record_length;
      cursor.initial_size = record.initial_size;
      cursor.checksum = record.checksum;
      cursor.stamp = std::uint32_t{record.file_time} | std::uint32_t{record.file_date} << 16;
      cursor.method = record.method;
      cursor.version = record.version;
      cursor.name.assign(reinterpret_cast<const char*>(&bytes[kFileRecordHeaderSize]), record.name_length);
      break;
    }
    case 'D': {
      // The self-extractor steps over as many bytes behind the name as this byte says;
      // read as 0 here, such a record would show one content here and unpack another.
      if (bytes[8] != 0) BadArchive();
      const std::size_t n = bytes[9];
      cursor.length = static_cast<std::int64_t>(10 + n);
      cursor.stamp = LoadLe32(&bytes[4]);
      cursor.name.assign(reinterpret_cast<const char*>(&bytes[10]), std::min(n, kLongestRecordName));
      break;
    }
    default:
      cursor.length = 4;
      break;
  }
  // Positions in the format are 32-bit signed: a record must end where one can be. A
  // record that runs past the end of the file is a cut archive, whatever reads it.
  if (cursor.position + cursor.length > kLastPosition || cursor.position + cursor.length > size) BadArchive();
}

void AdvanceRecord(RecordCursor& cursor) { cursor.position += cursor.length; }

void NextRecord(const OldArchive& archive, RecordCursor& cursor) {
  AdvanceRecord(cursor);
  ReadRecord(archive, cursor);
}

void WriteDirRecord(const NewArchive& archive, const std::string& name) {
  const std::size_t n = std::min(name.size(), kLongestRecordName);
  std::vector<std::uint8_t> bytes(10 + n, 0);
  bytes[0] = 'Z';
  bytes[1] = 'M';
  bytes[2] = 'k';
  bytes[3] = 'D';
  bytes[9] = static_cast<std::uint8_t>(n);
  std::copy_n(name.begin(), n, bytes.begin() + 10);
  WriteOrFail(archive, bytes);
}

void WriteDirEndRecord(const NewArchive& archive) {
  static constexpr std::array<std::uint8_t, 4> kEnd{'Z', 'M', 'k', 'd'};
  WriteOrFail(archive, kEnd);
}

void CopyArchiveRange(const OldArchive& from, const NewArchive& to, std::int64_t start, std::int64_t end) {
  if (end <= start) return;
  if (start < 0) BadArchive();
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(kCopyChunk, end - start)));
  if (!from.file.Seek(start)) BadArchive();
  for (std::int64_t remaining = end - start; remaining > 0;) {
    const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(remaining, kCopyChunk));
    const std::span<std::uint8_t> part(buffer.data(), chunk);
    // The old archive ending inside the range is a bad archive.
    const std::int64_t got = from.file.ReadFull(part);
    if (got < 0) UnreadableArchive(from);
    if (got != static_cast<std::int64_t>(chunk)) BadArchive();
    WriteOrFail(to, part);
    remaining -= static_cast<std::int64_t>(chunk);
  }
}

}  // namespace mekzo
