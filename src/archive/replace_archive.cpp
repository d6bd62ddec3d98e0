#include "archive/replace_archive.h"

#include "base/cp866.h"
#include "base/fatal.h"
#include "base/text.h"
#include "host/host.h"

namespace mekzo {

void LockArchiveForWriting(Program& program) {
  switch (LockForWriting(program.host, program.archive_file, program.command_line.archive_name)) {
    case LockStatus::kLocked:
      return;
    case LockStatus::kBusy:
      ConsoleError(Cp866ToUtf8(program.command_line.archive_name) + ": another run is still writing this archive");
      FatalError(ExitReason::kCannotWriteDisk);
    case LockStatus::kGone:
      FatalError(ExitReason::kArchiveNotFound, program.command_line.archive_name);
  }
}

void CreateNewArchive(Program& program) {
  program.archive_target = ReplacementTarget(program.host, program.command_line.archive_name);
  const std::string archive_dir = SplitPath(program.archive_target).dir;
  const std::string dir = archive_dir.empty() ? std::string(".") : archive_dir;
  std::string name;
  program.new_archive_file = CreateUniqueFile(program.host, dir, &name);
  if (!program.new_archive_file.IsOpen()) {
    ExplainFailure(program.host, dir);
    FatalError(ExitReason::kCannotWriteDisk);
  }
  program.new_archive_name = name;
}

void ReplaceArchive(Program& program) {
  const std::string& target = program.archive_target;
  const bool has_old = program.archive_file.IsOpen();

  if (has_old) {
    // The check comes first, so a read-only archive stays exactly as it was.
    if (IsReadOnlyFile(program.host, target)) FatalError(ExitReason::kReadOnlyArchive, program.command_line.archive_name);
    if (ReplaceFile(program.host, program.new_archive_file, program.new_archive_name, target) != FsStatus::kOk) {
      ExplainFailure(program.host, target);
      FatalError(ExitReason::kCannotWriteDisk);
    }
    program.new_archive_file.Close();
    // The lock is held on the old archive until its replacement is in place.
    program.archive_file.Close();
  } else {
    if (!program.new_archive_file.Sync() || !program.new_archive_file.Close()) {
      ExplainFailure(program.host, program.new_archive_name);
      FatalError(ExitReason::kCannotWriteDisk);
    }
    // Rename never overwrites: a file that appeared meanwhile is left alone.
    if (RenameFile(program.host, program.new_archive_name, target) != FsStatus::kOk) {
      ExplainFailure(program.host, target);
      FatalError(ExitReason::kCannotWriteDisk);
    }
  }
  program.new_archive_name.clear();
}

void DiscardNewArchive(Program& program) {
  if (program.new_archive_name.empty()) return;
  program.new_archive_file.Close();
  RemoveTemporary(program.host, program.new_archive_name);  // read-only or not: it is the run's own
  program.new_archive_name.clear();
}

}  // namespace mekzo
