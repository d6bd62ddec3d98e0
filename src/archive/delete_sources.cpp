#include "archive/delete_sources.h"

#include "archive/leave_directory.h"
#include "base/cp866.h"

namespace mekzo {

bool DeleteSources(Program& program) {
  bool all_deleted = true;
  std::string& dir = program.command_line.files_dir;
  for (CatalogueEntry* e = program.list_head.next; e != nullptr && e->next != nullptr; e = e->next) {
    if (e->kind == 'D') {
      dir += e->name;
      dir += '\\';
    } else if (e->kind == 'd') {
      LeaveDirectory(dir);
    } else if (e->copy_start != -1) {
      const std::string path = dir + e->name;
      if (DeleteFile(program.host, path) != FsStatus::kOk) {
        ConsoleWrite(Cp866("Не могу удалить ") + path + "\n");
        all_deleted = false;
      }
    }
  }
  return all_deleted;
}

}  // namespace mekzo
