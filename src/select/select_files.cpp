#include "select/select_files.h"

#include <algorithm>
#include <optional>

#include "base/cp866.h"
#include "select/literal_names.h"
#include "select/mask.h"

namespace mekzo {
namespace {

// A file the adding operations may take: hidden and system entries are left out,
// read-only ones are taken.
bool IsPlainFile(const DirEntry& entry) {
  return !entry.is_directory && !entry.hidden && !entry.system;
}

// Whether the entry of walk.path is the archive itself. Only an entry that answers to the
// archive's last component can be it; the host then decides whether both paths name the
// same file.
bool IsTheArchive(SelectionWalk& walk, const DirEntry& entry) {
  if (walk.archive_name.empty()) return false;
  if (entry.dos_name != walk.archive_component && entry.long_name != walk.archive_component) return false;
  return IsSameFile(*walk.host, walk.path + entry.dos_name, walk.archive_name);
}

bool ByDosName(const DirEntry* a, const DirEntry* b) { return a->dos_name < b->dos_name; }

}  // namespace

bool MaskSelects(const std::string& mask, const DirEntry& entry) {
  if (MatchMask(mask, entry.dos_name)) return true;
  return entry.has_alias && MatchMask(mask, entry.long_name);
}

std::size_t SelectFiles(HostState& host, std::deque<CatalogueEntry>& storage, CatalogueEntry& head,
                        const std::string& files_dir, const std::vector<std::string>& masks,
                        const std::vector<std::string>& literals, bool recurse,
                        const std::string& archive_name) {
  head = CatalogueEntry{};
  head.kind = RecordKind::kDirectory;
  head.name = Cp866("голова");  // never shown

  SelectionWalk walk;
  walk.host = &host;
  walk.masks = &masks;
  walk.literals = &literals;
  walk.recurse = recurse;
  walk.path = files_dir;
  walk.tree.storage = &storage;
  const std::string& archive = archive_name;
  if (!archive.empty()) {
    const std::size_t cut = archive.find_last_of("\\:");
    walk.archive_component = archive.substr(cut == std::string::npos ? 0 : cut + 1);
    walk.archive_name = archive;
  }
  SetCurrentDir(walk.tree, &head);
  WalkDirectory(walk);
  return walk.tree.count;
}

void WalkDirectory(SelectionWalk& walk) {
  // A directory that cannot be read contributes nothing.
  const std::vector<DirEntry>* listing = ListDirectory(*walk.host, walk.path);
  if (listing == nullptr) return;

  // Every mask's matches, placed in name order; a file that two masks match is entered once.
  std::vector<const DirEntry*> files;
  const std::vector<std::string>& masks = *walk.masks;
  std::optional<NamedEntries> named;  // made at the first literal
  for (std::size_t i = 0; i < masks.size(); ++i) {
    const bool literal = walk.literals != nullptr && i < walk.literals->size() && !(*walk.literals)[i].empty();
    if (literal) {
      if (!named) named = IndexNames(*listing);
      const DirEntry* entry = EntryNamedBy(*named, (*walk.literals)[i]);
      if (entry != nullptr && IsPlainFile(*entry) && !IsTheArchive(walk, *entry)) files.push_back(entry);
      continue;
    }
    for (const DirEntry& entry : *listing) {
      if (IsPlainFile(entry) && MaskSelects(masks[i], entry) && !IsTheArchive(walk, entry)) {
        files.push_back(&entry);
      }
    }
  }
  std::stable_sort(files.begin(), files.end(), ByDosName);
  files.erase(std::unique(files.begin(), files.end(),
                          [](const DirEntry* a, const DirEntry* b) { return a->dos_name == b->dos_name; }),
              files.end());
  for (const DirEntry* file : files) AddFileEntry(walk.tree, file->dos_name, file->stamp);
  if (!walk.recurse) return;

  // Hidden and system directories are entered too; a link to a directory never is. The
  // names are copied out: the walk below reads further listings.
  std::vector<const DirEntry*> dirs;
  for (const DirEntry& entry : *listing) {
    if (entry.is_directory && !entry.is_link) dirs.push_back(&entry);
  }
  std::sort(dirs.begin(), dirs.end(), ByDosName);
  std::vector<std::string> names;
  names.reserve(dirs.size());
  for (const DirEntry* dir : dirs) names.push_back(dir->dos_name);

  const std::size_t path_length = walk.path.size();
  CatalogueEntry* const dir_here = walk.tree.current_dir;
  for (const std::string& name : names) {
    EnterDirEntry(walk.tree, name);
    CatalogueEntry* const entered = walk.tree.current_dir;
    walk.path += name;
    walk.path += '\\';
    WalkDirectory(walk);
    walk.path.resize(path_length);
    SetCurrentDir(walk.tree, dir_here);
    walk.tree.last_added = entered;  // the next name sorts behind it
  }
}

}  // namespace mekzo
