#include "host/dir_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "base/cp866.h"
#include "base/text.h"
#include "host/dos_names.h"
#include "host/path_resolution.h"

namespace mekzo {

HostState::HostState() : caches(std::make_unique<Caches>()) {}
HostState::~HostState() = default;

namespace host_detail {
namespace {

// What the name alone tells of an entry.
DirEntry EntryFromName(std::string_view name) {
  DirEntry entry;
  entry.host_name = name;
  entry.long_name = LongNameOf(name);
  entry.hidden = !name.empty() && name.front() == '.';
  return entry;
}

// The attributes of `name` as its status shows them; `is_link` when the status is that
// of a link's target.
DirEntry EntryFromStatus(std::string_view name, const struct stat& st, bool is_link) {
  DirEntry entry = EntryFromName(name);
  entry.is_link = is_link;
  // A link shows what it points to; a broken one is neither file nor directory.
  const bool regular = S_ISREG(st.st_mode);
  entry.is_directory = S_ISDIR(st.st_mode);
  entry.system = !regular && !entry.is_directory;
  entry.read_only = (st.st_mode & S_IWUSR) == 0;
  entry.size = regular ? static_cast<std::int64_t>(st.st_size) : 0;
  entry.stamp = DosStampFromUnixTime(static_cast<std::int64_t>(st.st_mtim.tv_sec));
  return entry;
}

// The attributes of the entry `name`, looked at as `path` (the name itself, or a whole
// path with AT_FDCWD) through `dir_fd`; nullopt when it is gone.
std::optional<DirEntry> ReadEntry(int dir_fd, std::string_view name, const std::string& path) {
  struct stat st {};
  if (fstatat(dir_fd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  const bool is_link = S_ISLNK(st.st_mode);
  if (is_link) {
    struct stat target {};
    if (fstatat(dir_fd, path.c_str(), &target, 0) == 0) st = target;  // else a broken link
  }
  return EntryFromStatus(name, st, is_link);
}

void ReadListing(const std::string& host_dir, Listing& listing) {
  const int fd = open(DirectoryForOpen(host_dir), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* d = readdir(dir)) {
    const std::string name = d->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  std::vector<DirEntry> found;
  for (const std::string& name : names) {
    if (std::optional<DirEntry> entry = ReadEntry(fd, name, name)) found.push_back(std::move(*entry));
  }
  closedir(dir);

  std::sort(found.begin(), found.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.host_name < b.host_name; });
  std::vector<std::string> host_names;
  std::vector<std::string> long_names;
  host_names.reserve(found.size());
  long_names.reserve(found.size());
  for (const DirEntry& entry : found) {
    host_names.push_back(entry.host_name);
    long_names.push_back(entry.long_name);
  }
  const std::vector<std::string> dos_names = AssignDosNames(host_names, long_names);
  listing.entries.reserve(found.size());
  listing.by_dos.reserve(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (dos_names[i].empty()) continue;  // no value left for it: it cannot be named
    DirEntry& entry = found[i];
    entry.dos_name = dos_names[i];
    entry.has_alias = entry.dos_name != entry.long_name;
    CachedEntry& cached = listing.entries[entry.host_name];
    cached.entry = std::move(entry);
    listing.by_dos.emplace(cached.entry.dos_name, &cached);
    // In byte order already.
    if (cached.entry.has_alias) listing.by_long[cached.entry.long_name].push_back(&cached);
  }
  listing.readable = true;
}

using DosNode = NameMap<CachedEntry*>::node_type;

// Enters `dos_name` for `entry`, in the node `spare` when it holds one.
void EnterDosName(Listing& listing, const std::string& dos_name, CachedEntry* entry, DosNode& spare) {
  if (spare.empty()) {
    listing.by_dos.emplace(dos_name, entry);
    return;
  }
  spare.key() = dos_name;
  spare.mapped() = entry;
  listing.by_dos.insert(std::move(spare));
}

// Gives the new entry `slot` of the listing what `entry` says, and a DOS name no other
// entry has, entered in the node `spare` when it holds one; drops the slot when no name is
// left for it.
CachedEntry* AddEntry(Listing& listing, NameMap<CachedEntry>::iterator slot, DirEntry&& entry, DosNode spare = {}) {
  CachedEntry& cached = slot->second;
  // The names given so far stay: a new entry whose name is taken gets an alias that
  // avoids them, and nothing is renumbered.
  if (IsValidDosName(entry.long_name)) {
    bool fresh;
    if (spare.empty()) {
      fresh = listing.by_dos.try_emplace(entry.long_name, &cached).second;
    } else if ((fresh = !listing.by_dos.contains(entry.long_name))) {
      EnterDosName(listing, entry.long_name, &cached, spare);
    }
    if (fresh) {
      entry.dos_name = entry.long_name;
      entry.has_alias = false;
      cached.entry = std::move(entry);
      return &cached;
    }
  }
  entry.dos_name = MakeAlias(entry.host_name, entry.long_name,
                             [&listing](const std::string& name) { return listing.by_dos.contains(name); });
  if (entry.dos_name.empty()) {
    listing.entries.erase(slot);
    return nullptr;
  }
  entry.has_alias = entry.dos_name != entry.long_name;
  cached.entry = std::move(entry);
  EnterDosName(listing, cached.entry.dos_name, &cached, spare);
  if (cached.entry.has_alias) {
    std::vector<CachedEntry*>& same_long = listing.by_long[cached.entry.long_name];
    same_long.insert(std::lower_bound(same_long.begin(), same_long.end(), &cached,
                                      [](const CachedEntry* a, const CachedEntry* b) {
                                        return a->entry.host_name < b->entry.host_name;
                                      }),
                     &cached);
  }
  return &cached;
}

void SetUnsettled(Listing& listing, CachedEntry& entry, bool unsettled) {
  if (entry.unsettled == unsettled) return;
  entry.unsettled = unsettled;
  if (unsettled) {
    ++listing.unsettled;
  } else {
    --listing.unsettled;
  }
}

// Takes the entry out of the listing's names, all but its host name; its DOS name's node
// is handed back.
DosNode DetachEntry(Listing& listing, CachedEntry& cached) {
  const DirEntry& entry = cached.entry;
  DosNode dos = listing.by_dos.extract(entry.dos_name);
  if (entry.has_alias) {
    if (const auto by_long = listing.by_long.find(entry.long_name); by_long != listing.by_long.end()) {
      std::vector<CachedEntry*>& same_long = by_long->second;
      std::erase(same_long, &cached);
      if (same_long.empty()) listing.by_long.erase(by_long);
    }
  }
  SetUnsettled(listing, cached, false);
  return dos;
}

void RemoveEntry(Listing& listing, NameMap<CachedEntry>::iterator it) {
  DetachEntry(listing, it->second);
  listing.entries.erase(it);
}

bool IsEntryName(std::string_view name) { return !name.empty() && name != "." && name != ".."; }

// The cached listing of `host_dir`, nullptr when there is none. The listing of the last
// directory resolved is at hand without a lookup: file after file goes there.
Listing* CachedListing(HostState& host, std::string_view host_dir) {
  const LastDirectory& last = host.caches->last_directory;
  if (last.listing != nullptr && host_dir == last.host_dir) return last.listing;
  const auto it = host.caches->dirs.find(host_dir);
  return it == host.caches->dirs.end() ? nullptr : &it->second;
}

}  // namespace

Listing& GetListing(HostState& host, std::string_view host_dir) {
  if (Listing* cached = CachedListing(host, host_dir)) return *cached;
  std::string key(host_dir);
  Listing& listing = host.caches->dirs[key];
  ReadListing(key, listing);
  host.caches->keys.insert(std::move(key));
  return listing;
}

const CachedEntry* FindEntry(const Listing& listing, std::string_view name) {
  const UpperCasedName upper(name);
  const std::string_view key = upper.view();
  if (const auto it = listing.by_dos.find(key); it != listing.by_dos.end()) return it->second;
  // A long name typed in full, as the shell or the user wrote it (upper-cased).
  if (!listing.by_long.empty()) {
    if (const auto it = listing.by_long.find(key); it != listing.by_long.end()) return it->second.front();
  }
  // An ASCII name that is a host name as written has the key for its long name, and was
  // found above by its DOS name or its long name.
  if (IsAscii(name)) return nullptr;
  std::string spare;
  const auto it = listing.entries.find(Utf8NameOf(name, spare));
  return it == listing.entries.end() ? nullptr : &it->second;
}

namespace {

// Whether resolving the directory `resolved` went through the listing of `host_dir`:
// the listing of the current directory, the root, or a directory above it.
bool ResolvedThrough(std::string_view resolved, std::string_view host_dir) {
  if (host_dir.empty()) return !resolved.starts_with('/');
  if (host_dir == "/") return resolved.starts_with('/');
  return resolved.size() > host_dir.size() && resolved.starts_with(host_dir) && resolved[host_dir.size()] == '/';
}

// Brings the cached listing of `host_dir`, if any, up to the entry `name` as it is now:
// `look` gives its attributes, or nullopt when it is gone. The directories of the path
// resolved last are found again should this listing be one on their way. Returns the
// entry as the listing now holds it, nullptr when it holds none; `unsettled` is what the
// entry becomes.
template <class Look>
CachedEntry* UpdateEntry(HostState& host, std::string_view host_dir, std::string_view name, Look look,
                         bool unsettled = false) {
  LastDirectory& last = host.caches->last_directory;
  if (last.known && ResolvedThrough(last.host_dir, host_dir)) last.known = false;
  Listing* cached = CachedListing(host, host_dir);
  if (cached == nullptr) return nullptr;  // read fresh when it is first asked for
  Listing& listing = *cached;
  if (!listing.readable || !IsEntryName(name)) {
    if (last.listing == &listing) last.listing = nullptr;
    auto& dirs = host.caches->dirs;
    const auto it = dirs.find(host_dir);
    host.caches->keys.erase(it->first);
    dirs.erase(it);
    return nullptr;
  }
  std::optional<DirEntry> now = look();
  listing.view_current = false;
  if (!now) {
    if (const auto old = listing.entries.find(name); old != listing.entries.end()) RemoveEntry(listing, old);
    return nullptr;
  }
  // The entry's own name, as the look gives it.
  const auto [slot, added] = listing.entries.try_emplace(now->host_name);
  CachedEntry* entry = &slot->second;
  if (!added) {
    // Still there: new attributes, the DOS name it was known by this run.
    now->dos_name = std::move(entry->entry.dos_name);
    now->has_alias = entry->entry.has_alias;
    entry->entry = std::move(*now);
  } else {
    entry = AddEntry(listing, slot, std::move(*now));
    if (entry == nullptr) return nullptr;
  }
  SetUnsettled(listing, *entry, unsettled);
  return entry;
}

}  // namespace

void RefreshEntry(HostState& host, std::string_view host_dir, std::string_view name) {
  // One look by the whole path: opening the directory first would cost two more calls.
  UpdateEntry(host, host_dir, name, [&] { return ReadEntry(AT_FDCWD, name, JoinHostPath(host_dir, name)); });
}

void NoteEntry(HostState& host, std::string_view host_dir, std::string_view name, const struct stat& st) {
  UpdateEntry(host, host_dir, name, [&] { return std::optional<DirEntry>(EntryFromStatus(name, st, false)); });
}

void NoteGone(HostState& host, std::string_view host_dir, std::string_view name) {
  UpdateEntry(host, host_dir, name, [] { return std::optional<DirEntry>(); });
}

void NotePlainFile(HostState& host, std::string_view host_dir, std::string_view name) {
  UpdateEntry(
      host, host_dir, name, [&] { return std::optional<DirEntry>(EntryFromName(name)); }, true);
}

void NoteMovedPlainFile(HostState& host, std::string_view from_dir, std::string_view from_name, std::string_view to_dir,
                        std::string_view to_name) {
  // Within one listing the entry's own nodes take the new name: nothing is freed or made.
  Listing* listing = from_dir == to_dir ? CachedListing(host, from_dir) : nullptr;
  if (listing != nullptr && (!listing->readable || !IsEntryName(from_name) || !IsEntryName(to_name))) {
    listing = nullptr;
  }
  NameMap<CachedEntry>::iterator old;
  if (listing == nullptr || (old = listing->entries.find(from_name)) == listing->entries.end()) {
    NoteGone(host, from_dir, from_name);
    NotePlainFile(host, to_dir, to_name);
    return;
  }
  LastDirectory& last = host.caches->last_directory;
  if (last.known && ResolvedThrough(last.host_dir, from_dir)) last.known = false;
  listing->view_current = false;
  // Gone from its old name...
  DosNode dos = DetachEntry(*listing, old->second);
  auto node = listing->entries.extract(old);
  // ... and there under the new one, as a file that is new there.
  node.key() = to_name;
  auto placed = listing->entries.insert(std::move(node));
  if (!placed.inserted) {  // the new name had an entry of its own: it is brought up to date
    NotePlainFile(host, to_dir, to_name);
    return;
  }
  if (CachedEntry* entry = AddEntry(*listing, placed.position, EntryFromName(to_name), std::move(dos))) {
    SetUnsettled(*listing, *entry, true);
  }
}

const CachedEntry* CachedEntryOf(HostState& host, std::string_view host_dir, std::string_view name) {
  const Listing* listing = CachedListing(host, host_dir);
  if (listing == nullptr) return nullptr;
  const auto entry = listing->entries.find(name);
  return entry == listing->entries.end() ? nullptr : &entry->second;
}

bool IsPlainFile(const CachedEntry& cached) {
  const DirEntry& e = cached.entry;
  return cached.unsettled || (!e.is_directory && !e.system && !e.is_link);
}

bool IsOwnDirectory(const CachedEntry& cached) { return cached.entry.is_directory && !cached.entry.is_link; }

void ForgetTree(HostState& host, std::string_view host_path) {
  LastDirectory& last = host.caches->last_directory;
  last.known = false;
  last.listing = nullptr;
  auto& dirs = host.caches->dirs;
  auto& keys = host.caches->keys;
  if (host_path.empty()) {  // the current directory holds every relative path
    std::erase_if(keys, [](const std::string& key) { return !key.starts_with('/'); });
    std::erase_if(dirs, [](const auto& dir) { return !dir.first.starts_with('/'); });
    return;
  }
  if (const auto it = dirs.find(host_path); it != dirs.end()) dirs.erase(it);
  if (const auto it = keys.find(host_path); it != keys.end()) keys.erase(it);
  // The listings below it are the keys that begin with it and a '/': one range of the
  // ordered keys ('0' follows '/').
  std::string first(host_path);
  if (first.back() != '/') first += '/';
  std::string after = first;
  after.back() = '0';
  const auto begin = keys.lower_bound(first);
  const auto end = keys.lower_bound(after);
  for (auto it = begin; it != end; ++it) dirs.erase(*it);
  keys.erase(begin, end);
}

}  // namespace host_detail

std::optional<DirEntry> FindDirEntry(HostState& host, std::string_view dos_dir, std::string_view name) {
  const std::optional<std::string> dir = host_detail::ResolveDirectory(host, dos_dir);
  if (!dir) return std::nullopt;
  const host_detail::Listing& listing = host_detail::GetListing(host, *dir);
  if (!listing.readable) return std::nullopt;
  const host_detail::CachedEntry* entry = host_detail::FindEntry(listing, name);
  if (entry == nullptr) return std::nullopt;
  if (entry->unsettled) {
    const std::string host_name = entry->entry.host_name;
    host_detail::RefreshEntry(host, *dir, host_name);
    return FindDirEntry(host, dos_dir, name);  // settled now, or gone
  }
  return entry->entry;
}

const std::vector<DirEntry>* ListDirectory(HostState& host, std::string_view dos_dir) {
  const std::optional<std::string> dir = host_detail::ResolveDirectory(host, dos_dir);
  if (!dir) return nullptr;
  host_detail::Listing* listing_at = &host_detail::GetListing(host, *dir);
  if (!listing_at->readable) return nullptr;
  if (listing_at->unsettled != 0) {
    std::vector<std::string> unsettled;
    unsettled.reserve(listing_at->unsettled);
    for (const auto& [name, cached] : listing_at->entries) {
      if (cached.unsettled) unsettled.push_back(name);
    }
    for (const std::string& name : unsettled) host_detail::RefreshEntry(host, *dir, name);
    listing_at = &host_detail::GetListing(host, *dir);  // a refresh may drop the listing
    if (!listing_at->readable) return nullptr;
  }
  host_detail::Listing& listing = *listing_at;
  if (!listing.view_current || !listing.view) {
    if (listing.view) listing.handed_out.push_back(std::move(listing.view));
    listing.view = std::make_unique<std::vector<DirEntry>>();
    listing.view->reserve(listing.entries.size());
    for (const auto& [name, cached] : listing.entries) listing.view->push_back(cached.entry);
    std::sort(listing.view->begin(), listing.view->end(),
              [](const DirEntry& a, const DirEntry& b) { return a.host_name < b.host_name; });
    listing.view_current = true;
  }
  return listing.view.get();
}

}  // namespace mekzo
