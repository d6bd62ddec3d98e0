#include "archive/list_archive.h"

#include <cstdio>

#include "archive/record.h"
#include "base/cp866.h"
#include "base/text.h"
#include "format/file_record.h"
#include "host/host.h"

namespace mekzo {
namespace {

const std::string kRule(79, '-');

// Right-aligns in `width` columns; a wider value is kept whole and pushes the row.
std::string Right(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string Right(std::int64_t value, std::size_t width) { return Right(std::to_string(value), width); }

// As Right, but a value that fills its column still keeps one blank before it, so that
// two wide totals never run together into one number.
std::string Apart(std::string text, std::size_t width) {
  text = Right(std::move(text), width);
  if (text.front() != ' ') text.insert(0, 1, ' ');
  return text;
}

// Two-digit parts of dates and times are padded with a space, not a zero.
std::string FormatDate(std::uint16_t date) {
  char text[32];
  const unsigned d = date;
  std::snprintf(text, sizeof text, "%2u-%2u-%4u", (d >> 5) & 0x0Fu, d & 0x1Fu, (d >> 9) + 1980u);
  return text;
}

std::string FormatTime(std::uint16_t time) {
  char text[32];
  const unsigned t = time;
  std::snprintf(text, sizeof text, "%2u:%2u:%2u", t >> 11, (t >> 5) & 0x3Fu, (t & 0x1Fu) * 2);
  return text;
}

std::string FileRow(const RecordCursor& record) {
  const auto time = static_cast<std::uint16_t>(record.stamp);
  const auto date = static_cast<std::uint16_t>(record.stamp >> 16);
  return Right(PrintableText(record.name), 12) + "|" + Right(record.initial_size, 7) + "|" + Right(record.length, 7) + "|" +
         FormatRatio(record.initial_size, record.length) + "|" + FormatDate(date) + "|" + FormatTime(time) +
         "|" + Right(MethodName(record.method), 10) + "|" +
         Right(static_cast<std::int32_t>(record.checksum), 11) + "\n";
}

}  // namespace

std::string FormatRatio(std::int64_t initial, std::int64_t packed) {
  if (packed == 0) return "-----%";
  const double initial_d = static_cast<double>(initial);
  const double packed_d = static_cast<double>(packed);
  if (initial_d / packed_d < 0.25) return "-----%";
  char text[32];
  std::snprintf(text, sizeof text, "%5.1f%%", packed_d / initial_d * 100.0);
  return text;
}

std::string MethodName(std::uint8_t method) {
  switch (method) {
    case kMethodStored: return "Stored";
    case kMethodMarched: return "Marched";
    case kMethodCompressed: return "Compressed";
    default: return "Unknown";
  }
}

void ListArchive(Program& program) {
  ConsoleWrite(Cp866("Архив ") + program.command_line.archive_name + "\n");
  ConsoleWrite(kRule + "\n");
  ConsoleWrite("  File name |Initial| Packed| Ratio|   Date   |  Time  |  Method  | CRC-32\n");
  ConsoleWrite(kRule + "\n");

  // Wide enough for any archive: a small archive can hold gigabytes of zeros.
  std::uint64_t files = 0;
  std::int64_t initial_total = 0;
  std::int64_t packed_total = 0;
  const OldArchive archive = OldArchiveOf(program);
  // One cursor for the whole list: the records come in the archive's order, and the heads
  // of small ones are read from what the read before took.
  RecordCursor record;
  for (const CatalogueEntry* entry = program.list_head.next; entry && entry->next; entry = entry->next) {
    record.position = entry->record_at;
    ReadRecord(archive, record);
    if (record.kind == RecordKind::kFile) {
      ++files;
      initial_total += record.initial_size;
      packed_total += record.length;
      ConsoleWrite(FileRow(record));
    } else if (record.kind == RecordKind::kDirectory) {
      ConsoleWrite(Right(PrintableText(record.name), 12) + "|SUB-DIR|" + Right(record.length, 7) + "|\n");
    }
  }

  ConsoleWrite(kRule + "\n");
  ConsoleWrite(Right(std::to_string(files), 4) + " file(s):" + Right(initial_total, 7) +
               Apart(std::to_string(packed_total), 8) + Apart(FormatRatio(initial_total, packed_total), 7) +
               "\n");
  program.archive_file.Close();
}

}  // namespace mekzo
