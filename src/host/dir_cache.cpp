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
DirEntry EntryFromName(const std::string& name) {
  DirEntry entry;
  entry.host_name = name;
  entry.long_name = LongNameOf(name);
  entry.hidden = !name.empty() && name.front() == '.';
  return entry;
}

// The attributes of `name` as its status shows them; `is_link` when the status is that
// of a link's target.
DirEntry EntryFromStatus(const std::string& name, const struct stat& st, bool is_link) {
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
std::optional<DirEntry> ReadEntry(int dir_fd, const std::string& name, const std::string& path) {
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
    listing.by_dos.emplace(entry.dos_name, entry.host_name);
    listing.by_long[entry.long_name].push_back(entry.host_name);  // in byte order already
    listing.entries.emplace(entry.host_name, std::move(entry));
  }
  listing.readable = true;
}

void AddEntry(Listing& listing, DirEntry entry) {
  // The names given so far stay: a new entry whose name is taken gets an alias that
  // avoids them, and nothing is renumbered.
  if (!IsValidDosName(entry.long_name) || listing.by_dos.contains(entry.long_name)) {
    entry.dos_name = MakeAlias(entry.host_name, entry.long_name,
                               [&listing](const std::string& name) { return listing.by_dos.contains(name); });
    if (entry.dos_name.empty()) return;
  } else {
    entry.dos_name = entry.long_name;
  }
  entry.has_alias = entry.dos_name != entry.long_name;
  listing.by_dos.emplace(entry.dos_name, entry.host_name);
  std::vector<std::string>& same_long = listing.by_long[entry.long_name];
  same_long.insert(std::lower_bound(same_long.begin(), same_long.end(), entry.host_name), entry.host_name);
  listing.entries.emplace(entry.host_name, std::move(entry));
}

void RemoveEntry(Listing& listing, std::unordered_map<std::string, DirEntry>::iterator it) {
  const DirEntry& entry = it->second;
  listing.by_dos.erase(entry.dos_name);
  if (const auto by_long = listing.by_long.find(entry.long_name); by_long != listing.by_long.end()) {
    std::vector<std::string>& same_long = by_long->second;
    std::erase(same_long, entry.host_name);
    if (same_long.empty()) listing.by_long.erase(by_long);
  }
  listing.unsettled.erase(it->first);
  listing.entries.erase(it);
}

}  // namespace

Listing& GetListing(HostState& host, const std::string& host_dir) {
  auto [it, added] = host.caches->dirs.try_emplace(host_dir);
  if (added) {
    host.caches->keys.insert(host_dir);
    ReadListing(host_dir, it->second);
  }
  return it->second;
}

const DirEntry* FindEntry(const Listing& listing, std::string_view name) {
  const std::string key = UpperCasedAscii(name);
  if (const auto it = listing.by_dos.find(key); it != listing.by_dos.end()) return &listing.entries.at(it->second);
  // A long name typed in full, as the shell or the user wrote it (upper-cased).
  if (const auto it = listing.by_long.find(key); it != listing.by_long.end()) {
    return &listing.entries.at(it->second.front());
  }
  const auto it = listing.entries.find(Cp866ToUtf8(name));
  return it == listing.entries.end() ? nullptr : &it->second;
}

namespace {

// Whether resolving the directory `resolved` went through the listing of `host_dir`:
// the listing of the current directory, the root, or a directory above it.
bool ResolvedThrough(const std::string& resolved, const std::string& host_dir) {
  if (host_dir.empty()) return !resolved.starts_with('/');
  if (host_dir == "/") return resolved.starts_with('/');
  return resolved.size() > host_dir.size() && resolved.starts_with(host_dir) && resolved[host_dir.size()] == '/';
}

// Brings the cached listing of `host_dir`, if any, up to the entry `name` as it is now:
// `look` gives its attributes, or nullopt when it is gone. The directories of the path
// resolved last are found again should this listing be one on their way.
template <class Look>
void UpdateEntry(HostState& host, const std::string& host_dir, const std::string& name, Look look) {
  LastDirectory& last = host.caches->last_directory;
  if (last.known && ResolvedThrough(last.host_dir, host_dir)) last.known = false;
  auto& dirs = host.caches->dirs;
  const auto cached = dirs.find(host_dir);
  if (cached == dirs.end()) return;  // read fresh when it is first asked for
  Listing& listing = cached->second;
  if (!listing.readable || name.empty() || name == "." || name == "..") {
    host.caches->keys.erase(host_dir);
    dirs.erase(cached);
    return;
  }
  std::optional<DirEntry> now = look();
  listing.unsettled.erase(name);
  const auto old = listing.entries.find(name);
  if (old != listing.entries.end() && now) {
    // Still there: new attributes, the DOS name it was known by this run.
    now->dos_name = old->second.dos_name;
    now->has_alias = old->second.has_alias;
    old->second = std::move(*now);
  } else if (old != listing.entries.end()) {
    RemoveEntry(listing, old);
  } else if (now) {
    AddEntry(listing, std::move(*now));
  }
  listing.view_current = false;
}

}  // namespace

void RefreshEntry(HostState& host, const std::string& host_dir, const std::string& name) {
  // One look by the whole path: opening the directory first would cost two more calls.
  UpdateEntry(host, host_dir, name, [&] { return ReadEntry(AT_FDCWD, name, JoinHostPath(host_dir, name)); });
}

void NoteEntry(HostState& host, const std::string& host_dir, const std::string& name, const struct stat& st) {
  UpdateEntry(host, host_dir, name, [&] { return std::optional<DirEntry>(EntryFromStatus(name, st, false)); });
}

void NoteGone(HostState& host, const std::string& host_dir, const std::string& name) {
  UpdateEntry(host, host_dir, name, [] { return std::optional<DirEntry>(); });
}

void NotePlainFile(HostState& host, const std::string& host_dir, const std::string& name) {
  UpdateEntry(host, host_dir, name, [&] { return std::optional<DirEntry>(EntryFromName(name)); });
  const auto cached = host.caches->dirs.find(host_dir);
  if (cached != host.caches->dirs.end() && cached->second.entries.contains(name)) {
    cached->second.unsettled.insert(name);
  }
}

bool CachedIsPlainFile(HostState& host, const std::string& host_dir, const std::string& name) {
  const auto cached = host.caches->dirs.find(host_dir);
  if (cached == host.caches->dirs.end()) return false;
  const auto entry = cached->second.entries.find(name);
  if (entry == cached->second.entries.end()) return false;
  const DirEntry& e = entry->second;
  return cached->second.unsettled.contains(name) || (!e.is_directory && !e.system && !e.is_link);
}

std::optional<bool> CachedIsDirectory(HostState& host, const std::string& host_dir, const std::string& name) {
  const auto cached = host.caches->dirs.find(host_dir);
  if (cached == host.caches->dirs.end()) return std::nullopt;
  const auto entry = cached->second.entries.find(name);
  if (entry == cached->second.entries.end()) return std::nullopt;
  return entry->second.is_directory && !entry->second.is_link;
}

void ForgetTree(HostState& host, const std::string& host_path) {
  host.caches->last_directory.known = false;
  auto& dirs = host.caches->dirs;
  auto& keys = host.caches->keys;
  if (host_path.empty()) {  // the current directory holds every relative path
    std::erase_if(keys, [](const std::string& key) { return !key.starts_with('/'); });
    std::erase_if(dirs, [](const auto& dir) { return !dir.first.starts_with('/'); });
    return;
  }
  dirs.erase(host_path);
  keys.erase(host_path);
  // The listings below it are the keys that begin with it and a '/': one range of the
  // ordered keys ('0' follows '/').
  std::string first = host_path;
  if (first.empty() || first.back() != '/') first += '/';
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
  const DirEntry* entry = host_detail::FindEntry(listing, name);
  if (entry == nullptr) return std::nullopt;
  if (listing.unsettled.contains(entry->host_name)) {
    const std::string host_name = entry->host_name;
    host_detail::RefreshEntry(host, *dir, host_name);
    return FindDirEntry(host, dos_dir, name);  // settled now, or gone
  }
  return *entry;
}

const std::vector<DirEntry>* ListDirectory(HostState& host, std::string_view dos_dir) {
  const std::optional<std::string> dir = host_detail::ResolveDirectory(host, dos_dir);
  if (!dir) return nullptr;
  host_detail::Listing* listing_at = &host_detail::GetListing(host, *dir);
  if (!listing_at->readable) return nullptr;
  if (!listing_at->unsettled.empty()) {
    const std::vector<std::string> unsettled(listing_at->unsettled.begin(), listing_at->unsettled.end());
    for (const std::string& name : unsettled) host_detail::RefreshEntry(host, *dir, name);
    listing_at = &host_detail::GetListing(host, *dir);  // a refresh may drop the listing
    if (!listing_at->readable) return nullptr;
  }
  host_detail::Listing& listing = *listing_at;
  if (!listing.view_current || !listing.view) {
    if (listing.view) listing.handed_out.push_back(std::move(listing.view));
    listing.view = std::make_unique<std::vector<DirEntry>>();
    listing.view->reserve(listing.entries.size());
    for (const auto& [name, entry] : listing.entries) listing.view->push_back(entry);
    std::sort(listing.view->begin(), listing.view->end(),
              [](const DirEntry& a, const DirEntry& b) { return a.host_name < b.host_name; });
    listing.view_current = true;
  }
  return listing.view.get();
}

}  // namespace mekzo
