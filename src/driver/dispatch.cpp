#include "driver/dispatch.h"

#include "archive/add_files.h"
#include "archive/catalogue.h"
#include "archive/delete_files.h"
#include "archive/extract_files.h"
#include "archive/list_archive.h"
#include "archive/replace_archive.h"
#include "archive/self_extract.h"
#include "archive/test_files.h"
#include "base/fatal.h"
#include "driver/usage.h"
#include "host/host.h"
#include "select/literal_names.h"

namespace mekzo {
namespace {

void OpenArchive(Program& program) {
  program.archive_file = OpenForReading(program.host, program.command_line.archive_name);
  if (!program.archive_file.IsOpen()) {
    ExplainFailure(program.host, program.command_line.archive_name);
    FatalError(ExitReason::kArchiveNotFound, program.command_line.archive_name);
  }
}

bool SelectedAnyFile(const Program& program) {
  for (const CatalogueEntry* e = program.list_head.next; e != nullptr && e->next != nullptr; e = e->next) {
    if (e->kind == RecordKind::kFile) return true;
  }
  return false;
}

// No entry selected is error 5. With `files_wanted` (E, T), so is a catalogue without a file
// when the walked directory has files: the masks took none of them, and extracting nothing
// is no success. A directory that holds no file at all is simply empty.
void CatalogueOrNoFiles(Program& program, CatalogueFor use, bool files_wanted = false) {
  const CommandLine& line = program.command_line;
  const OldArchive archive = OldArchiveOf(program);
  // A walk inside an archive directory sees only part of the archive; the rest must be
  // whole too, and a deletion copies all of it. A walk of the top level reads and checks
  // every record itself.
  if (!line.archive_subdir.empty()) CheckWholeArchive(archive);
  const std::vector<std::string> masks = CatalogueMasks(program.host, line.files_dir, line.masks, line.literals,
                                                        use == CatalogueFor::kDeletion);
  std::uint64_t files_seen = 0;
  if (BuildCatalogue(archive, program.entries, program.list_head, line.archive_subdir, masks, line.recurse, use,
                     &files_seen) == 0) {
    FatalError(ExitReason::kNoFiles);
  }
  if (files_wanted && files_seen != 0 && !SelectedAnyFile(program)) FatalError(ExitReason::kNoFiles);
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
    Extractor extractor;  // the unpacker gets its memory before the archive is opened
    OpenArchive(program);
    CatalogueOrNoFiles(program, CatalogueFor::kReading, /*files_wanted=*/true);
    ExtractFiles(program, extractor);
    program.archive_file.Close();
  } else if (line.test) {
    Extractor extractor;
    OpenArchive(program);
    CatalogueOrNoFiles(program, CatalogueFor::kReading, /*files_wanted=*/true);
    TestFiles(program, extractor);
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
