#include "driver/dispatch.h"

#include "archive/add_files.h"
#include "archive/catalogue.h"
#include "archive/delete_files.h"
#include "archive/extract_files.h"
#include "archive/list_archive.h"
#include "archive/replace_archive.h"
#include "archive/self_extract.h"
#include "base/fatal.h"
#include "driver/usage.h"
#include "host/host.h"

namespace mekzo {
namespace {

void OpenArchive(Program& program) {
  program.archive_file = OpenForReading(program.host, program.command_line.archive_name);
  if (!program.archive_file.IsOpen()) FatalError(6, program.command_line.archive_name);
}

void CatalogueOrNoFiles(Program& program) {
  const CommandLine& line = program.command_line;
  if (BuildCatalogue(program, line.masks, line.recurse) == 0) FatalError(5);
}

}  // namespace

void Dispatch(Program& program) {
  const CommandLine& line = program.command_line;
  // A, U, F, M and S need an archive as much as the others do.
  if (line.no_archive) {
    ShowUsage();
  } else if (line.self_extract) {
    MakeSelfExtracting(program);
  } else if (line.add_mode) {
    AddFiles(program);
  } else if (line.extract) {
    PrepareExtraction();
    OpenArchive(program);
    CatalogueOrNoFiles(program);
    const bool all_done = ExtractFiles(program);
    program.archive_file.Close();
    if (!all_done) ExitProgram(kSomeFilesFailed, {});
  } else if (line.delete_files) {
    OpenArchive(program);
    CatalogueOrNoFiles(program);
    CreateNewArchive(program);
    DeleteFiles(program);
    ReplaceArchive(program);
  } else {
    OpenArchive(program);
    CatalogueOrNoFiles(program);
    ListArchive(program);
  }
}

}  // namespace mekzo
