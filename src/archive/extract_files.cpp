#include "archive/extract_files.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/leave_directory.h"
#include "archive/record.h"
#include "archive/unpack_file.h"
#include "base/cp866.h"
#include "base/text.h"
#include "host/host.h"

namespace mekzo {
namespace {

// Whether `name` inside `dos_dir` is a directory of its own and not a link: files are
// never written through a link to somewhere outside the output directory. The entry is
// the one path resolution finds.
bool IsOwnDirectory(Program& program, const std::string& dos_dir, const std::string& name) {
  const std::optional<DirEntry> found = FindDirEntry(program.host, dos_dir, name);
  return found && found->is_directory && !found->is_link;
}

// A file inside a directory that was not made is refused on the console line the unpacker
// gives a file it cannot create, and nothing of it is written anywhere.
void RefuseFile(const OldArchive& archive, const CatalogueEntry& entry, const std::string& shown_dir) {
  RecordCursor cursor;
  cursor.position = entry.record_at;
  ReadRecord(archive, cursor);
  ConsoleWrite("\n" + PrintableText(shown_dir + cursor.name) + "  Can not create file\n");
}

}  // namespace

void ExtractFiles(Program& program, Extractor& extractor) {
  const CommandLine& line = program.command_line;
  ConsoleWrite(Cp866("Распаковываю архив ") + line.archive_name + "\n");
  const OldArchive archive = OldArchiveOf(program);
  std::string dir = line.files_dir;  // the output directory, then the one the walk entered
  std::int64_t depth = 0;     // directories entered below the output directory
  // The directories from the first one that was not made down to where the walk is, as
  // shown in the refusals; their names may hold anything, so each one's length is kept.
  std::string refused_path;
  std::vector<std::size_t> refused_lengths;
  std::vector<std::int64_t> records;
  for (CatalogueEntry* e = program.list_head.next; e != nullptr && e->next != nullptr; e = e->next) {
    if (e->kind == RecordKind::kFile) records.push_back(e->record_at);
  }
  extractor.StartDecodingAhead(program.archive_file, std::move(records));
  std::size_t record = 0;
  for (CatalogueEntry* e = program.list_head.next; e != nullptr && e->next != nullptr; e = e->next) {
    if (e->kind == RecordKind::kFile) {
      const std::size_t index = record++;
      if (!refused_lengths.empty()) {
        RefuseFile(archive, *e, dir + refused_path);
        ++program.files_failed;
        continue;
      }
      // Every record is read at its place in the archive.
      const DecodedRecord* decoded = extractor.Take(index);
      if (e->record_at < 0) {
        ConsoleWrite("\nEof occured: can not read\n");
        ++program.files_failed;
      } else if (!UnpackFileAt(program.host, program.archive_file, e->record_at, e->record_length, dir,
                               program.spinner, extractor, decoded, line.archive_name)) {
        ++program.files_failed;
      }
      continue;
    }
    if (!line.recurse) continue;  // without R the directory entries make nothing
    if (e->kind == RecordKind::kDirectory) {
      // A name that could leave the output directory is never made; nor is anything below
      // a directory that could not be made as one of its own.
      bool made = refused_lengths.empty() && IsSafeStoredName(e->name);
      if (made) {
        MakeDirectory(program.host, dir + e->name);  // one that exists already is used as it is
        made = IsOwnDirectory(program, dir, e->name);
      }
      if (!made) {
        refused_lengths.push_back(refused_path.size());
        refused_path += e->name + "\\";
        continue;
      }
      dir += e->name;
      dir += '\\';
      ++depth;
    } else if (!refused_lengths.empty()) {
      refused_path.resize(refused_lengths.back());
      refused_lengths.pop_back();
    } else if (depth > 0) {
      LeaveDirectory(dir);
      --depth;
    }
  }
  extractor.StopDecodingAhead();
}

}  // namespace mekzo
