// SelectFiles: the walk of the host's directories that finds what the adding operations pack.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "archive/program.h"
#include "select/found_tree.h"

namespace mekzo {

struct SelectionWalk {
  Program* program = nullptr;
  const std::vector<std::string>* masks = nullptr;
  bool recurse = false;
  std::string path;  // files_dir and the entered subdirectories, each with a '\'
  FoundTree tree;
  // The archive being written to: never taken as one of its own sources (M would delete
  // it after replacing it). Its last component, upper-cased, and its host path.
  std::string archive_component;
  std::string archive_host_path;
};

// Rebuilds the tree under program.list_head from the files of `files_dir` that the masks
// select (and, with `recurse`, every subdirectory below it); returns the number of files.
// The archive named on the command line is never selected.
std::size_t SelectFiles(Program& program, const std::string& files_dir,
                        const std::vector<std::string>& masks, bool recurse);

// Enters the files of walk.path into current_dir and, with recurse, walks its
// subdirectories; leaves the path and current_dir as it found them.
void WalkDirectory(SelectionWalk& walk);

// Whether `mask` selects a directory entry: by its DOS name, or, for an entry with an
// alias, by its long name expanded as masks are (so a name the shell expanded from the
// long name still selects it).
bool MaskSelects(const std::string& mask, const DirEntry& entry);

}  // namespace mekzo
