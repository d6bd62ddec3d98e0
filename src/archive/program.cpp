#include "archive/program.h"

#include "base/file_record.h"

namespace mekzo {

OldArchive OldArchiveOf(Program& program) {
  const std::string& name = program.command_line.archive_name;
  // A self-extracting archive carries the stub in front; its records begin behind it.
  return {program.host, program.archive_file, name, IsSelfExtractingName(name) ? kStubLength : 0};
}

NewArchive NewArchiveOf(Program& program) {
  return {program.host, program.new_archive_file, program.new_archive_name};
}

}  // namespace mekzo
