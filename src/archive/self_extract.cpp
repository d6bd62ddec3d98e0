#include "archive/self_extract.h"

#include <cstdint>
#include <limits>
#include <string>

#include "archive/record.h"
#include "archive/replace_archive.h"
#include "archive/stub_image.h"
#include "base/cp866.h"
#include "base/fatal.h"
#include "base/file_record.h"
#include "base/text.h"
#include "host/host.h"

namespace mekzo {
namespace {

// dir + name + ".EXE": the archive's name with ".EXE" in place of its extension. The name
// is not cut to eight characters: on this host that could name some other file.
std::string OutputName(const std::string& archive_name) {
  const std::size_t name_start = archive_name.find_last_of("\\:") + 1;  // 0 without a directory
  return archive_name.substr(0, archive_name.find('.', name_start)) + ".EXE";
}

bool SameFile(HostState& host, const std::string& a, const std::string& b) {
  if (UpperCasedAscii(a) == UpperCasedAscii(b)) return true;
  const auto host_a = HostPathOf(host, a), host_b = HostPathOf(host, b);
  return host_a && host_b && *host_a == *host_b;
}

}  // namespace

void MakeSelfExtracting(Program& program) {
  const std::string& archive_name = program.command_line.archive_name;
  const std::string output = OutputName(archive_name);
  // The output would take the archive's place and the archive could no longer be read
  // behind the stub: refuse rather than spoil it.
  if (SameFile(program.host, output, archive_name)) {
    FatalError(ExitReason::kOutputIsArchive, output);
  }
  // The archive is opened before anything is asked or written: without it there is
  // nothing to do.
  program.archive_file = OpenForReading(program.host, archive_name);
  if (!program.archive_file.IsOpen()) {
    ExplainFailure(program.host, archive_name);
    FatalError(ExitReason::kArchiveNotFound, archive_name);
  }
  const std::int64_t archive_size = program.archive_file.Size();
  if (archive_size < 0) FatalError(ExitReason::kBadArchive);
  // Positions in an archive are 32-bit signed: the archive behind the stub must stay readable.
  if (archive_size > std::numeric_limits<std::int32_t>::max() - kStubLength) FatalError(ExitReason::kCannotWriteDisk);

  const bool exists = FileExists(program.host, output);
  if (exists) {
    // A directory (or a link to one) cannot become the program: nothing to ask about.
    if (IsReadOnlyFile(program.host, output) || IsDirectory(program.host, output)) FatalError(ExitReason::kCannotWriteDisk);
    ConsoleWrite(Cp866("Перезаписать файл ") + output + " ? [Y/N] ");
    const std::string answer = ReadAnswerLine();
    if (answer.empty() || (answer[0] != 'Y' && answer[0] != 'y')) ExitProgram(ExitReason::kSuccess);
  }

  // The new file is written under a temporary name beside the archive and takes the
  // output's name only when complete; an error leaves an existing output as it was.
  CreateNewArchive(program);
  if (!program.new_archive_file.Write(kStubImage)) FatalError(ExitReason::kCannotWrite);
  CopyArchiveRange(OldArchiveOf(program), NewArchiveOf(program), 0, archive_size);
  program.archive_file.Close();

  if (exists) {
    if (ReplaceFile(program.host, program.new_archive_file, program.new_archive_name, output) !=
        FsStatus::kOk) {
      FatalError(ExitReason::kCannotWriteDisk);
    }
  } else {
    if (!program.new_archive_file.Sync()) FatalError(ExitReason::kCannotWriteDisk);
    // Rename never overwrites: a file that appeared meanwhile is left alone.
    if (RenameFile(program.host, program.new_archive_name, output) != FsStatus::kOk) FatalError(ExitReason::kCannotWriteDisk);
  }
  program.new_archive_name.clear();
  if (!program.new_archive_file.Close()) FatalError(ExitReason::kCannotWriteDisk);
  ConsoleWrite(Cp866("Префикс распаковки записан.") + "\n");
}

}  // namespace mekzo
