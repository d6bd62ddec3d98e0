#include "archive/replace_archive.h"

#include "base/fatal.h"
#include "base/text.h"
#include "host/host.h"

namespace mekzo {

void CreateNewArchive(Program& program) {
  const std::string archive_dir = SplitPath(program.command_line.archive_name).dir;
  const std::string dir = archive_dir.empty() ? std::string(".") : archive_dir;
  std::string name;
  program.new_archive_file = CreateUniqueFile(program.host, dir, &name);
  if (!program.new_archive_file.IsOpen()) FatalError(7);
  program.new_archive_name = name;
}

void ReplaceArchive(Program& program) {
  const std::string& target = program.command_line.archive_name;
  const bool has_old = program.archive_file.IsOpen();
  program.archive_file.Close();

  if (has_old) {
    // The check comes first, so a read-only archive stays exactly as it was.
    if (IsReadOnlyFile(program.host, target)) FatalError(8, target);
    if (ReplaceFile(program.host, program.new_archive_file, program.new_archive_name, target) != FsStatus::kOk) {
      FatalError(7);
    }
    program.new_archive_file.Close();
  } else {
    if (!program.new_archive_file.Sync() || !program.new_archive_file.Close()) FatalError(7);
    // Rename never overwrites: a file that appeared meanwhile is left alone.
    if (RenameFile(program.host, program.new_archive_name, target) != FsStatus::kOk) FatalError(7);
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
