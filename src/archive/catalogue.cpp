#include "archive/catalogue.h"

#include "base/fatal.h"
#include "select/mask.h"

namespace mekzo {
namespace {

constexpr std::size_t kLongestEntryName = 12;

bool MatchesAny(const std::vector<std::string>& masks, std::string_view name) {
  for (const std::string& mask : masks) {
    if (MatchMask(mask, name)) return true;
  }
  return false;
}

CatalogueEntry* Append(Program& program, CatalogueEntry*& tail, char kind, std::string_view name) {
  CatalogueEntry* entry = program.NewEntry();
  entry->kind = kind;
  entry->name = std::string(name.substr(0, kLongestEntryName));
  tail->next = entry;
  tail = entry;
  return entry;
}

}  // namespace

void SkipSubtree(Program& program, RecordCursor& cursor) {
  std::uint64_t level = 1;
  do {
    NextRecord(program, cursor);
    if (cursor.kind == 'D') ++level;
    if (cursor.kind == 'd') --level;
  } while (level != 0);
}

void DescendToSubdir(Program& program, RecordCursor& cursor, std::string_view target) {
  std::string path;
  while (path != target) {
    if (cursor.kind == 'D') {
      const std::string inner = path + cursor.name + '\\';
      if (target.starts_with(inner)) {
        path = inner;  // entering the directory
      } else {
        SkipSubtree(program, cursor);
      }
    } else if (cursor.kind == 'd') {
      // The end of a directory, or of the archive, before the target was reached.
      FatalError(ExitReason::kNoArchiveDirectory, program.command_line.archive_subdir);
    }
    NextRecord(program, cursor);
  }
}

void CheckWholeArchive(Program& program) {
  RecordCursor cursor;
  ReadRecord(program, cursor);
  // Directories still open at the end of the file end there, as every walk takes them.
  std::uint64_t depth = 0;
  for (; !cursor.at_end; NextRecord(program, cursor)) {
    if (cursor.kind == 'D') ++depth;
    if (cursor.kind == 'd' && depth-- == 0) FatalError(ExitReason::kBadArchive);
  }
}

std::uint64_t BuildCatalogue(Program& program, const std::vector<std::string>& masks, bool recurse,
                             CatalogueFor use, std::uint64_t* files_seen) {
  std::uint64_t seen = 0;
  const bool deleting = use == CatalogueFor::kDeletion;
  const bool top_level = program.command_line.archive_subdir.empty();
  // Wide enough that no number of records in an archive can wrap it to "no files".
  std::uint64_t count = 0;
  CatalogueEntry* tail = &program.list_head;
  program.list_head.next = nullptr;
  RecordCursor cursor;
  std::int64_t pending = 0;  // where the range before the next selected record begins

  ReadRecord(program, cursor);
  DescendToSubdir(program, cursor, program.command_line.archive_subdir);

  std::uint64_t level = 1;
  while (level != 0) {
    if (recurse || level == 1) {
      if (cursor.kind == 'F') ++seen;
      const bool selected = cursor.kind == 'F' ? MatchesAny(masks, cursor.name) : !deleting;
      if (selected) {
        ++count;
        CatalogueEntry* entry = Append(program, tail, cursor.kind, cursor.kind == 'd' ? "" : cursor.name);
        entry->copy_start = pending;
        entry->copy_end = cursor.position;
        pending = -1;
      }
    }
    if (cursor.kind == 'D') ++level;
    if (cursor.kind == 'd') --level;
    // The top level ends with the file: an end record there closes nothing, and what
    // follows it would go unseen.
    if (top_level && level == 0 && !cursor.at_end) FatalError(ExitReason::kBadArchive);
    if (level != 0) NextRecord(program, cursor);
    if (pending == -1) pending = cursor.position;
  }

  // For D the closing entry carries what follows the last removed file; it is not counted.
  if (deleting) Append(program, tail, 'd', "")->copy_start = pending;

  const std::int64_t size = program.archive_file.Size();
  if (size < 0) FatalError(ExitReason::kBadArchive);
  tail->copy_end = size;
  tail->next = nullptr;
  if (files_seen != nullptr) *files_seen = seen;
  return count;
}

}  // namespace mekzo
