#include "archive/test_files.h"

#include <cstdint>
#include <string>
#include <vector>

#include "base/cp866.h"
#include "unpack/test_file.h"

namespace mekzo {

void TestFiles(Program& program) {
  const CommandLine& line = program.command_line;
  std::vector<std::int64_t> records;
  for (CatalogueEntry* e = program.list_head.next; e != nullptr && e->next != nullptr; e = e->next) {
    if (e->kind == 'F') records.push_back(e->record_at);
  }

  ConsoleWrite(Cp866("Проверяю архив ") + line.archive_name + "\n");
  DecodeAhead ahead(program.archive_file, records);
  // The path below the selected archive directory, shown in front of each name, and
  // where each directory entered begins in it (its name may hold anything).
  std::string dir;
  std::vector<std::size_t> entered;
  std::size_t index = 0;
  std::size_t failed = 0;
  for (CatalogueEntry* e = program.list_head.next; e != nullptr && e->next != nullptr; e = e->next) {
    if (e->kind == 'F') {
      const DecodedRecord* decoded = ahead.Take(index++);
      bool read_failed = false;
      const bool whole = program.archive_file.Seek(e->record_at) &&
                         TestFile(program.archive_file, dir, program.spinner, decoded, &read_failed);
      if (!whole) ++failed;
      // A read that failed is not a damaged archive: the system says why.
      if (read_failed) ExplainFailure(program.host, line.archive_name);
    } else if (line.recurse && e->kind == 'D') {
      entered.push_back(dir.size());
      dir += e->name + "\\";
    } else if (line.recurse && e->kind == 'd' && !entered.empty()) {
      dir.resize(entered.back());
      entered.pop_back();
    }
  }
  const std::size_t total = records.size();
  ConsoleWrite("\n" + std::to_string(total) + " file(s): " + std::to_string(total - failed) + " OK, " +
               std::to_string(failed) + " failed\n");
  program.files_failed += failed;
}

}  // namespace mekzo
