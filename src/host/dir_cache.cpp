#include "host/dir_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "host/dos_names.h"
#include "host/path_resolution.h"

namespace mekzo {

HostState::HostState() : caches(std::make_unique<Caches>()) {}
HostState::~HostState() = default;

namespace host_detail {
namespace {

// The attributes of `name` as its status shows them; `is_link` when the status is that
// of a link's target.
DirEntry EntryFromStatus(const std::string& name, const struct stat& st, bool is_link) {
  DirEntry entry;
  entry.host_name = name;
  entry.long_name = LongNameOf(name);
  entry.hidden = !name.empty() && name.front() == '.';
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
  std::vector<std::string> long_names;
  long_names.reserve(found.size());
  for (const DirEntry& entry : found) long_names.push_back(entry.long_name);
  const std::vector<std::string> dos_names = AssignDosNames(long_names, listing.alias_hints);
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (dos_names[i].empty()) continue;  // no number left for it: it cannot be named
    DirEntry& entry = found[i];
    entry.dos_name = dos_names[i];
    entry.has_alias = entry.dos_name != entry.long_name;
    listing.by_dos.emplace(entry.dos_name, entry.host_name);
    listing.by_long.emplace(entry.long_name, entry.host_name);  // the first one stays
    listing.entries.emplace(entry.host_name, std::move(entry));
  }
  listing.readable = true;
}

void AddEntry(Listing& listing, DirEntry entry) {
  if (!IsValidDosName(entry.long_name) || listing.by_dos.contains(entry.long_name)) {
    entry.dos_name = MakeAlias(
        entry.long_name, [&listing](const std::string& name) { return listing.by_dos.contains(name); },
        listing.alias_hints);
    if (entry.dos_name.empty()) return;
  } else {
    entry.dos_name = entry.long_name;
  }
  entry.has_alias = entry.dos_name != entry.long_name;
  listing.by_dos.emplace(entry.dos_name, entry.host_name);
  auto [it, added] = listing.by_long.emplace(entry.long_name, entry.host_name);
  if (!added && entry.host_name < it->second) it->second = entry.host_name;
  listing.entries.emplace(entry.host_name, std::move(entry));
}

void RemoveEntry(Listing& listing, std::map<std::string, DirEntry>::iterator it) {
  const DirEntry& entry = it->second;
  listing.by_dos.erase(entry.dos_name);
  // Every alias holds a '~'; when such a name goes, a smaller number may be free again.
  if (entry.dos_name.find('~') != std::string::npos) listing.alias_hints.clear();
  const auto by_long = listing.by_long.find(entry.long_name);
  const bool owned_long = by_long != listing.by_long.end() && by_long->second == entry.host_name;
  const std::string long_name = entry.long_name;
  listing.entries.erase(it);
  if (!owned_long) return;
  listing.by_long.erase(by_long);
  for (const auto& [host, other] : listing.entries) {
    if (other.long_name == long_name) {
      listing.by_long.emplace(long_name, host);
      break;
    }
  }
}

}  // namespace

Listing& GetListing(HostState& host, const std::string& host_dir) {
  auto [it, added] = host.caches->dirs.try_emplace(host_dir);
  if (added) ReadListing(host_dir, it->second);
  return it->second;
}

namespace {

// Brings the cached listing of `host_dir`, if any, up to the entry `name` as it is now:
// `look` gives its attributes, or nullopt when it is gone.
template <class Look>
void UpdateEntry(HostState& host, const std::string& host_dir, const std::string& name, Look look) {
  auto& dirs = host.caches->dirs;
  const auto cached = dirs.find(host_dir);
  if (cached == dirs.end()) return;  // read fresh when it is first asked for
  Listing& listing = cached->second;
  if (!listing.readable || name.empty() || name == "." || name == "..") {
    dirs.erase(cached);
    return;
  }
  std::optional<DirEntry> now = look();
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

std::optional<bool> CachedIsDirectory(HostState& host, const std::string& host_dir, const std::string& name) {
  const auto cached = host.caches->dirs.find(host_dir);
  if (cached == host.caches->dirs.end()) return std::nullopt;
  const auto entry = cached->second.entries.find(name);
  if (entry == cached->second.entries.end()) return std::nullopt;
  return entry->second.is_directory && !entry->second.is_link;
}

void ForgetTree(HostState& host, const std::string& host_path) {
  auto& dirs = host.caches->dirs;
  for (auto it = dirs.begin(); it != dirs.end();) {
    const std::string& key = it->first;
    const bool below = key.size() > host_path.size() && key.starts_with(host_path) &&
                       (host_path.empty() || host_path.back() == '/' || key[host_path.size()] == '/');
    if (key == host_path || below) {
      it = dirs.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace host_detail

const std::vector<DirEntry>* ListDirectory(HostState& host, std::string_view dos_dir) {
  const std::optional<std::string> dir = host_detail::ResolveDirectory(host, dos_dir);
  if (!dir) return nullptr;
  host_detail::Listing& listing = host_detail::GetListing(host, *dir);
  if (!listing.readable) return nullptr;
  if (!listing.view_current || !listing.view) {
    if (listing.view) listing.handed_out.push_back(std::move(listing.view));
    listing.view = std::make_unique<std::vector<DirEntry>>();
    listing.view->reserve(listing.entries.size());
    for (const auto& [name, entry] : listing.entries) listing.view->push_back(entry);
    listing.view_current = true;
  }
  return listing.view.get();
}

}  // namespace mekzo
