// SelectFiles: the walk of the host's directories that finds what the adding operations pack.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "host/host.h"
#include "select/catalogue_entry.h"
#include "select/found_tree.h"

namespace mekzo {

struct SelectionWalk {
  HostState* host = nullptr;
  const std::vector<std::string>* masks = nullptr;
  // For each mask, the literal name it was typed as ("" for a mask with '*' or '?'); a
  // literal selects the one entry it names in each directory, or nothing.
  const std::vector<std::string>* literals = nullptr;
  bool recurse = false;
  std::string path;  // files_dir and the entered subdirectories, each with a '\'
  FoundTree tree;
  // The archive being written to: never taken as one of its own sources (M would delete
  // it after replacing it): its DOS path and last component.
  std::string archive_name;
  std::string archive_component;
};

// Rebuilds the tree under `head` (entries made in `storage`) from the files of `files_dir`
// that the masks select (and, with `recurse`, every subdirectory below it); returns the
// number of files. `literals` holds, for each mask, the literal name it was typed as, or
// "" (it may be shorter than `masks`). The archive `archive_name` is never selected.
std::size_t SelectFiles(HostState& host, std::deque<CatalogueEntry>& storage, CatalogueEntry& head,
                        const std::string& files_dir, const std::vector<std::string>& masks,
                        const std::vector<std::string>& literals, bool recurse,
                        const std::string& archive_name);

// Enters the files of walk.path into current_dir and, with recurse, walks its
// subdirectories; leaves the path and current_dir as it found them.
void WalkDirectory(SelectionWalk& walk);

// Whether `mask` selects a directory entry: by its DOS name, or, for an entry with an
// alias, by its long name expanded as masks are (so a name the shell expanded from the
// long name still selects it).
bool MaskSelects(const std::string& mask, const DirEntry& entry);

}  // namespace mekzo
