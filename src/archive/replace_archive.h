// The new archive: made under a unique temporary name beside the old one, then put in its place.
#pragma once

#include "archive/program.h"

namespace mekzo {

// Takes the writers' lock on the open old archive (archive_file), so that a second
// writer waits until this run has replaced it. Another writer that holds it past the
// bounded wait is error 7: no run reports success for work that is not in the archive.
void LockArchiveForWriting(Program& program);

// Creates new_archive_file, empty, under a unique name beside the file it will replace
// (archive_target: archive_name, or the file a symbolic link of that name leads to), so
// the final rename never crosses devices, and records that name in new_archive_name.
// Error 7 when it cannot be created. While new_archive_name is set, a fatal error removes
// the incomplete file again; the old archive is never touched before the replacement.
void CreateNewArchive(Program& program);

// The last step of D and of A, U, F, M. With an old archive (archive_file open): a read-only
// old archive is error 8 and stays untouched; otherwise the complete new archive is flushed,
// given the old archive's permission bits and renamed over it in one atomic step, and only
// then is the old archive closed, which ends the writers' lock. Without an old archive the
// new one is renamed into place; a file that appeared under the name in the meantime is
// never overwritten. Either way there is always an old or a new archive.
void ReplaceArchive(Program& program);

// Removes an incomplete new archive after a fatal error; the old archive stays as it is.
void DiscardNewArchive(Program& program);

}  // namespace mekzo
