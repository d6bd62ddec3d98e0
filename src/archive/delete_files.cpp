/*
 * Walks the catalogue once, copying the kept range before each entry and naming that entry as
 * removed.
 */
#include "archive/delete_files.h"

#include "archive/record.h"
#include "base/cp866.h"
#include "base/text.h"
#include "host/host.h"

namespace mekzo {

void DeleteFiles(Program& program) {
  ConsoleWrite(Cp866("Удаление файлов из архива ") + program.command_line.archive_name + "\n");
  const OldArchive old = OldArchiveOf(program);
  const NewArchive out = NewArchiveOf(program);
  for (const CatalogueEntry* entry = program.list_head.next; entry; entry = entry->next) {
    // Each unbroken run of kept records is one range copy.
    const ArchiveRange kept = entry->kept_before;
    if (!kept.empty()) CopyArchiveRange(old, out, kept.start, kept.end);
    // The last entry only carries the range kept after the final removal, so it has no name to
    // list.
    if (entry->next) ConsoleWrite("  " + PrintableText(entry->name) + "\n");
  }
}

}  // namespace mekzo
