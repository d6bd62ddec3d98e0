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

CatalogueEntry* Append(std::deque<CatalogueEntry>& entries, CatalogueEntry*& tail, RecordKind kind,
                       std::string_view name) {
  CatalogueEntry* entry = &entries.emplace_back();
  entry->kind = kind;
  entry->name = std::string(name.substr(0, kLongestEntryName));
  tail->next = entry;
  tail = entry;
  return entry;
}

}  // namespace

void SkipSubtree(const OldArchive& archive, RecordCursor& cursor) {
  std::uint64_t level = 1;
  do {
    NextRecord(archive, cursor);
    if (cursor.kind == RecordKind::kDirectory) ++level;
    if (cursor.kind == RecordKind::kDirectoryEnd) --level;
  } while (level != 0);
}

void DescendToSubdir(const OldArchive& archive, RecordCursor& cursor, std::string_view target) {
  std::string path;
  while (path != target) {
    if (cursor.kind == RecordKind::kDirectory) {
      const std::string inner = path + cursor.name + '\\';
      if (target.starts_with(inner)) {
        path = inner;  // entering the directory
      } else {
        SkipSubtree(archive, cursor);
      }
    } else if (cursor.kind == RecordKind::kDirectoryEnd) {
      // The end of a directory, or of the archive, before the target was reached.
      FatalError(ExitReason::kNoArchiveDirectory, target);
    }
    NextRecord(archive, cursor);
  }
}

void CheckWholeArchive(const OldArchive& archive) {
  RecordCursor cursor;
  ReadRecord(archive, cursor);
  // Directories still open at the end of the file end there, as every walk takes them.
  std::uint64_t depth = 0;
  for (; !cursor.at_end; NextRecord(archive, cursor)) {
    if (cursor.kind == RecordKind::kDirectory) ++depth;
    if (cursor.kind == RecordKind::kDirectoryEnd && depth-- == 0) FatalError(ExitReason::kBadArchive);
  }
}

std::uint64_t BuildCatalogue(const OldArchive& archive, std::deque<CatalogueEntry>& entries,
                             CatalogueEntry& list_head, std::string_view subdir,
                             const std::vector<std::string>& masks, bool recurse, CatalogueFor use,
                             std::uint64_t* files_seen) {
  std::uint64_t seen = 0;
  const bool deleting = use == CatalogueFor::kDeletion;
  const bool top_level = subdir.empty();
  // Wide enough that no number of records in an archive can wrap it to "no files".
  std::uint64_t count = 0;
  CatalogueEntry* tail = &list_head;
  list_head.next = nullptr;
  RecordCursor cursor;
  std::int64_t pending = 0;  // where the records kept before the next selected one begin

  ReadRecord(archive, cursor);
  DescendToSubdir(archive, cursor, subdir);

  std::uint64_t level = 1;
  while (level != 0) {
    if (recurse || level == 1) {
      if (cursor.kind == RecordKind::kFile) ++seen;
      const bool selected = cursor.kind == RecordKind::kFile ? MatchesAny(masks, cursor.name) : !deleting;
      if (selected) {
        ++count;
        CatalogueEntry* entry = Append(entries, tail, cursor.kind, cursor.kind == RecordKind::kDirectoryEnd ? "" : cursor.name);
        entry->record_at = cursor.position;
        if (cursor.kind == RecordKind::kFile) entry->record_length = cursor.length;
        if (deleting) entry->kept_before = {pending, cursor.position};
        pending = -1;
      }
    }
    if (cursor.kind == RecordKind::kDirectory) ++level;
    if (cursor.kind == RecordKind::kDirectoryEnd) --level;
    // The top level ends with the file: an end record there closes nothing, and what
    // follows it would go unseen.
    if (top_level && level == 0 && !cursor.at_end) FatalError(ExitReason::kBadArchive);
    if (level != 0) NextRecord(archive, cursor);
    if (pending == -1) pending = cursor.position;
  }

  // For D the closing entry keeps what follows the last removed file; it is not counted.
  if (deleting) Append(entries, tail, RecordKind::kDirectoryEnd, "")->kept_before.start = pending;

  const std::int64_t size = archive.file.Size();
  if (size < 0) FatalError(ExitReason::kBadArchive);
  tail->record_at = size;
  if (deleting) tail->kept_before.end = size;
  tail->next = nullptr;
  if (files_seen != nullptr) *files_seen = seen;
  return count;
}

}  // namespace mekzo
