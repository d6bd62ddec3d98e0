// The program-wide state: one object, made by the program's entry and passed where needed.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "archive/record.h"
#include "host/host.h"
#include "select/catalogue_entry.h"
#include "unpack/unpack_file.h"

namespace mekzo {

// The parsed command line. Texts are code page 866, upper-cased (ASCII letters only).
struct CommandLine {
  std::string archive_name;    // with its extension; empty when no archive argument was given
  std::string archive_subdir;  // "" (the top level) or ending with '\', such as "DOC\\SRC\\"
  std::string files_dir;       // directory part of the file arguments; "" or ending with '\' or ':'
  std::vector<std::string> masks;  // never empty after parsing ("*.*" by default)
  // For each mask, its argument's last component as typed (UTF-8) when the argument holds
  // no '*' or '?': a literal name, which selects the one entry it names. "" for a mask.
  std::vector<std::string> literals;
  bool add_mode = false;
  bool freshen = false;
  bool update = false;
  bool move = false;
  bool recurse = false;
  bool view = true;
  bool no_archive = false;
  bool delete_files = false;  // D
  bool extract = false;
  bool test = false;  // T
  bool self_extract = false;
};

struct Program {
  CommandLine command_line;
  HostState host;
  HostFile archive_file;          // the old archive, read only
  HostFile new_archive_file;      // the new archive, under a unique temporary name
  std::string new_archive_name;   // that temporary name, once created
  // The file the new archive replaces: the archive, or what a symbolic link of that name
  // leads to. Set when the new archive is created.
  std::string archive_target;
  CatalogueEntry list_head;       // fixed head; the first entry is list_head.next
  std::deque<CatalogueEntry> entries;  // storage of the entries (addresses stay put)
  Spinner spinner;
  // Files that an operation which goes on past single failures could not handle: the run
  // then ends with status 11, the others having been done.
  std::uint64_t files_failed = 0;
  // A test seam: runs after M has replaced the archive and before it deletes the sources.
  std::function<void()> before_deleting_sources;
};

// The program's old archive for its readers: where its first record is follows from the
// archive's name. Valid while the program lives.
OldArchive OldArchiveOf(Program& program);

// The program's new archive for its writers.
NewArchive NewArchiveOf(Program& program);

}  // namespace mekzo
