#include "archive/add_files.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "archive/catalogue.h"
#include "archive/delete_sources.h"
#include "archive/leave_directory.h"
#include "archive/merge.h"
#include "archive/pack_ahead.h"
#include "archive/record.h"
#include "archive/replace_archive.h"
#include "base/cp866.h"
#include "base/fatal.h"
#include "select/found_tree.h"
#include "select/select_files.h"

namespace mekzo {
namespace {

// Positions in the archive are 32-bit signed: old records carried behind newly packed ones
// must not push the new archive past what can be read back.
void CopyOldRange(const OldArchive& old, const NewArchive& out, ArchiveRange range) {
  const std::int64_t at = out.file.Position();
  if (at < 0) FatalError(ExitReason::kCannotWrite);
  if (!range.empty() && at + (range.end - range.start) > std::numeric_limits<std::int32_t>::max()) {
    FatalError(ExitReason::kArchiveTooLarge);
  }
  CopyArchiveRange(old, out, range.start, range.end);
}

// The packer ends the program with status 1 when a write to the new archive fails;
// standard error then gives the system's reason.
std::optional<FileIdentity> PackWithReason(Program& program, PackAhead& ahead, const std::string& path) {
  try {
    return ahead.Pack(path);
  } catch (const ProgramExit& exit) {
    if (exit.status == StatusOf(ExitReason::kPackWriteFailed)) ExplainFailure(program.host, program.new_archive_name);
    throw;
  }
}

// Copies the old ranges, writes the directory records and packs the files, in list order.
// `dir` follows the walk: the directory of the file arguments, then the one entered.
void AddingLoop(Program& program) {
  const OldArchive old = OldArchiveOf(program);
  const NewArchive out = NewArchiveOf(program);
  std::string dir = program.command_line.files_dir;
  PackAhead ahead(program);
  for (CatalogueEntry* e = program.list_head.next;; e = e->next) {
    if (e->written && !e->copied_before.empty()) CopyOldRange(old, out, e->copied_before);
    if (e->next == nullptr) break;  // the closing entry writes nothing itself
    switch (e->kind) {
      case 'F':
        if (e->written) e->packed_as = PackWithReason(program, ahead, dir + e->name);
        break;
      case 'D':
        if (e->written) WriteDirRecord(out, e->name);
        dir += e->name;
        dir += '\\';
        break;
      default:
        if (e->written) WriteDirEndRecord(out);
        LeaveDirectory(dir);
        break;
    }
  }
}

}  // namespace

void AddFiles(Program& program) {
  const CommandLine& line = program.command_line;
  if (SelectFiles(program.host, program.entries, program.list_head, line.files_dir, line.masks,
                  line.literals, line.recurse, line.archive_name) == 0) FatalError(ExitReason::kNoFiles);
  FlattenTree(program.entries, program.list_head);

  program.archive_file = OpenForReading(program.host, line.archive_name);
  if (!program.archive_file.IsOpen()) {
    // Nothing to freshen; and an archive that is there but cannot be read is never
    // replaced by a new one that lacks its contents.
    if (line.freshen || FileExists(program.host, line.archive_name)) {
      ExplainFailure(program.host, line.archive_name);
      FatalError(ExitReason::kArchiveNotFound, line.archive_name);
    }
    // A new archive has no self-extractor in front, and a name with ".EXE" is read from
    // behind one: what is written could not be read back.
    if (IsSelfExtractingName(line.archive_name)) FatalError(ExitReason::kArchiveNotFound, line.archive_name);
    ConsoleWrite(Cp866("Созда"));
  } else {
    // From here until the replacement no other writer can change the archive, and
    // nothing is built on an archive that is not whole.
    LockArchiveForWriting(program);
    const OldArchive old = OldArchiveOf(program);
    CheckWholeArchive(old);
    ConsoleWrite(Cp866("Обновля"));
    MergeWithArchive(old, line.archive_subdir, program.list_head, line.freshen, line.update);
  }
  ConsoleWrite(Cp866("ю архив ") + line.archive_name + "\n");

  // Until ReplaceArchive, a failure removes the incomplete new archive and leaves the old one.
  CreateNewArchive(program);
  AddingLoop(program);
  ReplaceArchive(program);
  if (line.move) DeleteSources(program);
}

}  // namespace mekzo
