// The tree of found files: each directory's entries kept in name order as they are
// inserted, then threaded into the one list that the merge and the adding loop walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

#include "select/catalogue_entry.h"

namespace mekzo {

// Where new entries go while the tree is built.
struct FoundTree {
  std::deque<CatalogueEntry>* storage = nullptr;  // entries are made here and never freed
  CatalogueEntry* current_dir = nullptr;          // the directory whose list takes new entries
  // The entry inserted last into current_dir's list: names that arrive in order are placed
  // behind it without scanning the list from its start.
  CatalogueEntry* last_added = nullptr;
  std::size_t count = 0;  // file entries made; wide, so that 65536 files are not "no files"
};

// Makes current_dir the directory `dir` (its list is scanned from the start next time).
void SetCurrentDir(FoundTree& tree, CatalogueEntry* dir);

// Inserts a file entry into current_dir's list in name order and counts it; a name that
// is there already is left alone, so a file matched by several masks is entered once.
void AddFileEntry(FoundTree& tree, std::string_view name, std::uint32_t stamp);

// Finds the entry `name` in current_dir's list or inserts a directory entry of that name,
// and makes it current_dir. Directory entries are not counted.
void EnterDirEntry(FoundTree& tree, std::string_view name);

// Threads the tree under `root`: from root.next on, every directory entry is followed by
// its contents, flattened the same way, and a new "d" entry that closes it; the list ends
// with the "d" that closes `root` itself, whose next is none.
void FlattenTree(std::deque<CatalogueEntry>& storage, CatalogueEntry& root);

}  // namespace mekzo
