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

void CatalogueOrNoFiles(Program& program, CatalogueFor use) {
  const CommandLine& line = program.command_line;
  // A walk inside an archive directory sees only part of the archive; the rest must be
  // whole too, and a rewrite copies all of it.
  if (!line.archive_subdir.empty() || use == CatalogueFor::kDeletion) CheckWholeArchive(program);
  if (BuildCatalogue(program, line.masks, line.recurse, use) == 0) FatalError(5);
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
    CatalogueOrNoFiles(program, CatalogueFor::kReading);
    ExtractFiles(program);
    program.archive_file.Close();
  } else if (line.delete_files) {
    OpenArchive(program);
    LockArchiveForWriting(program);
    CatalogueOrNoFiles(program, CatalogueFor::kDeletion);
    CreateNewArchive(program);
    DeleteFiles(program);
    ReplaceArchive(program);
  } else {
    OpenArchive(program);
    CatalogueOrNoFiles(program, CatalogueFor::kReading);
    ListArchive(program);
  }
}

}  // namespace mekzo
