#include "archive/record.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/fatal.h"
#include "format/file_record.h"
#include "format/record_kind.h"

namespace mekzo {
namespace {

constexpr std::size_t kMostHeaderBytes = 44;  // one read per record, never more
// After a record of at most kSmallRecord bytes the next read takes kReadAhead bytes: a
// walk over ten thousand records of a few kilobytes reads the archive a few hundred
// times, and one over large records, or a look at a single record, no more than heads.
constexpr std::int64_t kSmallRecord = 16384;
constexpr std::int64_t kReadAhead = 65536;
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

// The archive's bytes from the cursor's position on, up to kMostHeaderBytes of them and no
// further than `size`, into `bytes`: from what was read ahead where they lie in it.
std::size_t ReadHead(const OldArchive& archive, RecordCursor& cursor, std::int64_t size,
                     std::span<std::uint8_t, kMostHeaderBytes> bytes) {
  const std::int64_t at = cursor.position;
  const auto want = static_cast<std::size_t>(std::min<std::int64_t>(size - at, kMostHeaderBytes));
  const std::int64_t ahead_end = cursor.ahead_at + static_cast<std::int64_t>(cursor.ahead_length);
  if (at < cursor.ahead_at || at + static_cast<std::int64_t>(want) > ahead_end) {
    cursor.ahead_length = 0;
    // A fresh cursor has no record behind it: one read there is most often the only one.
    if (cursor.length == 0 || cursor.length > kSmallRecord) {
      const std::int64_t got = archive.file.ReadFullAt(bytes.first(want), at);
      if (got < 0) UnreadableArchive(archive);
      return static_cast<std::size_t>(got);
    }
    cursor.ahead.resize(static_cast<std::size_t>(kReadAhead));
    const auto span = std::span(cursor.ahead).first(static_cast<std::size_t>(std::min(size - at, kReadAhead)));
    const std::int64_t got = archive.file.ReadFullAt(span, at);
    if (got < 0) UnreadableArchive(archive);
    cursor.ahead_at = at;
    cursor.ahead_length = static_cast<std::size_t>(got);
  }
  const auto from = static_cast<std::size_t>(at - cursor.ahead_at);
  const std::size_t have = std::min(want, cursor.ahead_length - from);
  std::copy_n(cursor.ahead.begin() + static_cast<std::ptrdiff_t>(from), have, bytes.begin());
  return have;
}

void SetEndOfArchive(RecordCursor& cursor) {
  cursor.kind = RecordKind::kDirectoryEnd;
  cursor.length = kDirEndRecordSize;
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
  const std::size_t have = ReadHead(archive, cursor, size, bytes);

  // Bytes the header and name need.
  const std::span<const std::uint8_t> read(bytes.data(), have);
  const std::optional<RecordKind> kind = HasRecordMagic(read) ? RecordKindOf(bytes[3]) : std::nullopt;
  if (!kind) BadArchive();
  std::size_t needed = kDirEndRecordSize;
  if (*kind == RecordKind::kFile) needed = kFileRecordHeaderSize + bytes[22];
  if (*kind == RecordKind::kDirectory) needed = kDirRecordHeaderSize + std::size_t{bytes[9]};
  if (needed > have) BadArchive();

  cursor.kind = *kind;
  switch (cursor.kind) {
    case RecordKind::kFile: {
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
    case RecordKind::kDirectory: {
      // The self-extractor steps over as many bytes behind the name as this byte says;
      // read as 0 here, such a record would show one content here and unpack another.
      if (bytes[8] != 0) BadArchive();
      const std::size_t n = bytes[9];
      cursor.length = static_cast<std::int64_t>(kDirRecordHeaderSize + n);
      cursor.stamp = LoadLe32(&bytes[4]);
      cursor.name.assign(reinterpret_cast<const char*>(&bytes[kDirRecordHeaderSize]), std::min(n, kLongestRecordName));
      break;
    }
    case RecordKind::kDirectoryEnd:
      cursor.length = kDirEndRecordSize;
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
  WriteOrFail(archive, EncodeDirRecord(std::string_view(name).substr(0, n)));
}

void WriteDirEndRecord(const NewArchive& archive) { WriteOrFail(archive, kDirEndRecord); }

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
