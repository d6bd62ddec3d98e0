#include "archive/delete_files.h"

#include "archive/record.h"
#include "base/cp866.h"
#include "base/text.h"
#include "host/host.h"

namespace mekzo {

void DeleteFiles(Program& program) {
  ConsoleWrite(Cp866("Удаление файлов из архива ") + program.command_line.archive_name + "\n");
  for (const CatalogueEntry* entry = program.list_head.next; entry; entry = entry->next) {
    // Each unbroken run of kept records is one range copy.
    if (entry->copy_start != entry->copy_end) CopyArchiveRange(program, entry->copy_start, entry->copy_end);
    if (entry->next) ConsoleWrite("  " + PrintableText(entry->name) + "\n");
  }
}

}  // namespace mekzo
