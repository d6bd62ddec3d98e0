#include "archive/delete_sources.h"

#include "archive/leave_directory.h"
#include "base/cp866.h"

namespace mekzo {

void DeleteSources(Program& program) {
  if (program.before_deleting_sources) program.before_deleting_sources();
  std::string dir = program.command_line.files_dir;  // follows the walk as in the adding loop
  for (CatalogueEntry* e = program.list_head.next; e != nullptr && e->next != nullptr; e = e->next) {
    if (e->kind == 'D') {
      dir += e->name;
      dir += '\\';
    } else if (e->kind == 'd') {
      LeaveDirectory(dir);
    } else if (e->written) {
      const std::string path = dir + e->name;
      // Only the file that was packed goes: one written to, or put in its place, since
      // it was read would take data with it that the archive does not hold.
      const bool unchanged = e->packed_as && IdentityOf(program.host, path) == e->packed_as;
      if (!unchanged) {
        ConsoleWrite(Cp866("Не могу удалить ") + path + Cp866(" - файл изменён после упаковки") + "\n");
        ++program.files_failed;
      } else if (DeleteFile(program.host, path) != FsStatus::kOk) {
        ExplainFailure(program.host, path);
        ConsoleWrite(Cp866("Не могу удалить ") + path + "\n");
        ++program.files_failed;
      }
    }
  }
}

}  // namespace mekzo
