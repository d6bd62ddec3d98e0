#include "select/found_tree.h"

#include <string>

namespace mekzo {
namespace {

// The link that points at the first entry of current_dir's list whose name is not less
// than `name` (or the list's final null link). Names compare byte-wise, a prefix first.
CatalogueEntry** FindPlace(FoundTree& tree, std::string_view name) {
  CatalogueEntry** link = &tree.current_dir->children;
  if (tree.last_added != nullptr && std::string_view(tree.last_added->name) < name) {
    link = &tree.last_added->next;
  }
  while (*link != nullptr && std::string_view((*link)->name) < name) link = &(*link)->next;
  return link;
}

CatalogueEntry* Insert(FoundTree& tree, CatalogueEntry** link, std::string_view name, RecordKind kind) {
  CatalogueEntry& entry = tree.storage->emplace_back();
  entry.name = std::string(name);
  entry.kind = kind;
  entry.next = *link;
  *link = &entry;
  tree.last_added = &entry;
  return &entry;
}

// Flattens `dir` and returns the "d" entry that closes it; the entry that followed `dir`
// follows that "d".
CatalogueEntry* FlattenDirectory(std::deque<CatalogueEntry>& storage, CatalogueEntry& dir) {
  CatalogueEntry& close = storage.emplace_back();
  close.kind = RecordKind::kDirectoryEnd;
  close.next = dir.next;
  if (dir.children == nullptr) {
    dir.next = &close;
    return &close;
  }
  dir.next = dir.children;
  CatalogueEntry* entry = dir.children;
  for (;;) {
    if (entry->kind == RecordKind::kDirectory) entry = FlattenDirectory(storage, *entry);
    if (entry->next == nullptr) break;
    entry = entry->next;
  }
  entry->next = &close;
  return &close;
}

}  // namespace

void SetCurrentDir(FoundTree& tree, CatalogueEntry* dir) {
  tree.current_dir = dir;
  tree.last_added = nullptr;
}

void AddFileEntry(FoundTree& tree, std::string_view name, std::uint32_t stamp) {
  CatalogueEntry** link = FindPlace(tree, name);
  if (*link != nullptr && (*link)->name == name) return;
  Insert(tree, link, name, RecordKind::kFile)->stamp = stamp;
  ++tree.count;
}

void EnterDirEntry(FoundTree& tree, std::string_view name) {
  CatalogueEntry** link = FindPlace(tree, name);
  CatalogueEntry* dir = *link;
  if (dir == nullptr || dir->name != name) dir = Insert(tree, link, name, RecordKind::kDirectory);
  SetCurrentDir(tree, dir);
}

void FlattenTree(std::deque<CatalogueEntry>& storage, CatalogueEntry& root) {
  FlattenDirectory(storage, root);
}

}  // namespace mekzo
