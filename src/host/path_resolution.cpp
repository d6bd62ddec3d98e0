#include "host/path_resolution.h"

#include <limits.h>
#include <sys/stat.h>

#include <span>
#include <vector>

#include "base/cp866.h"
#include "base/text.h"
#include "host/dir_cache.h"

namespace mekzo::host_detail {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// '/' separates as '\\' does, so no component can smuggle a host separator past the
// resolution.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// The host name of one component inside the host directory `dir`, whose listing is
// `listing` (asked for when null); `from_disk` is set when the listing could not be read
// and the disk was asked instead. The name is a view into the listing, `component` or
// `spare`, good until the listing changes.
std::string_view HostComponent(HostState& host, std::string_view dir, const Listing* listing,
                               std::string_view component, std::string& spare, bool& from_disk) {
  if (component == "..") return "..";
  if (listing == nullptr) listing = &GetListing(host, dir);
  if (listing->readable) {
    if (const CachedEntry* entry = FindEntry(*listing, component)) return entry->entry.host_name;
    return Utf8NameOf(component, spare);
  }
  from_disk = true;
  // A directory that may be passed but not read (mode 0711): try the name as written,
  // then in the lower case that host names usually have.
  const std::string as_written(Utf8NameOf(component, spare));
  if (Exists(JoinHostPath(dir, as_written))) return spare = as_written;
  std::string lower = as_written;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (Exists(JoinHostPath(dir, lower))) return spare = std::move(lower);
  return spare = as_written;
}

// The components of a DOS path, without the empty ones and ".".
std::vector<std::string_view> ComponentsOf(std::string_view dos_path) {
  // '/' separates as '\' does, so no component can smuggle a host separator past
  // the resolution.
  std::vector<std::string_view> components;
  for (std::size_t start = 0; start <= dos_path.size();) {
    std::size_t end = dos_path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = dos_path.size();
    const std::string_view component = dos_path.substr(start, end - start);
    if (!component.empty() && component != ".") components.push_back(component);
    start = end + 1;
  }
  return components;
}

// The host directory that `components` lead to from `dir`; nullopt for a path the host
// cannot hold.
std::optional<std::string> WalkDirectories(HostState& host, std::string dir, std::span<const std::string_view> components,
                                           bool& from_disk) {
  std::string spare;
  for (const std::string_view component : components) {
    const std::string_view name = HostComponent(host, dir, nullptr, component, spare, from_disk);
    if (name.size() > NAME_MAX) return std::nullopt;
    dir = JoinHostPath(dir, name);
    if (dir.size() >= PATH_MAX) return std::nullopt;
  }
  return dir;
}

// `component` inside the host directory `dir` (whose listing is `listing`, asked for
// when null), checked as the host can hold it.
std::optional<ResolvedPath> Within(HostState& host, std::string_view dir, const Listing* listing,
                                   std::string_view component) {
  bool from_disk = false;
  std::string spare;
  const std::string_view name = HostComponent(host, dir, listing, component, spare, from_disk);
  if (name.size() > NAME_MAX) return std::nullopt;
  ResolvedPath resolved(dir, name);
  if (resolved.Full().size() >= PATH_MAX) return std::nullopt;
  return resolved;
}

}  // namespace

std::string JoinHostPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (name.empty()) return std::string(dir);
  std::string path;
  path.reserve(dir.size() + 1 + name.size());
  path = dir;
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

const char* DirectoryForOpen(const std::string& host_dir) {
  return host_dir.empty() ? "." : host_dir.c_str();
}

ResolvedPath::ResolvedPath(std::string_view dir, std::string_view name) : dir_size_(dir.size()) {
  full_.reserve(dir.size() + 1 + name.size());
  full_ = dir;
  if (!dir.empty() && !name.empty() && dir.back() != '/') full_ += '/';
  name_at_ = full_.size();
  full_ += name;
  if (full_.empty()) {
    full_ = ".";
    name_at_ = full_.size();
  }
}

std::optional<ResolvedPath> ResolvePath(HostState& host, std::string_view dos_path) {
  // No drive exists on this host; a NUL would cut the path short in the system calls.
  if (dos_path.size() >= 2 && IsAsciiLetter(dos_path[0]) && dos_path[1] == ':') return std::nullopt;
  if (dos_path.find('\0') != std::string_view::npos) return std::nullopt;

  std::size_t cut = dos_path.size();
  while (cut != 0 && !IsSeparator(dos_path[cut - 1])) --cut;
  cut = cut == 0 ? std::string_view::npos : cut - 1;
  const std::string_view leaf = cut == std::string_view::npos ? dos_path : dos_path.substr(cut + 1);
  const bool named = !leaf.empty() && leaf != ".";
  // A name alone is a name in the current directory.
  if (cut == std::string_view::npos) return named ? Within(host, "", nullptr, leaf) : ResolvedPath("", "");

  const std::string root = IsSeparator(dos_path[0]) ? "/" : "";
  // A name after the directories: the directories are the ones of the path resolved
  // last more often than not (file after file in one directory), and are then taken as
  // they were found, unless a listing they were found through has changed since.
  if (named) {
    const std::string_view dos_dir = dos_path.substr(0, cut + 1);
    LastDirectory& last = host.caches->last_directory;
    if (!last.known || last.dos_dir != dos_dir) {
      last.known = false;
      bool from_disk = false;
      std::optional<std::string> dir = WalkDirectories(host, root, ComponentsOf(dos_dir), from_disk);
      if (!dir) return std::nullopt;
      if (from_disk) return Within(host, *dir, nullptr, leaf);  // what the disk said is not kept
      last.dos_dir = dos_dir;
      last.host_dir = std::move(*dir);
      last.listing = nullptr;
      last.known = true;
    }
    if (last.listing == nullptr && leaf != "..") last.listing = &GetListing(host, last.host_dir);
    return Within(host, last.host_dir, last.listing, leaf);
  }

  const std::vector<std::string_view> components = ComponentsOf(dos_path);
  if (components.empty()) return ResolvedPath(root, "");
  bool from_disk = false;
  std::optional<std::string> dir =
      WalkDirectories(host, root, std::span(components).first(components.size() - 1), from_disk);
  if (!dir) return std::nullopt;
  return Within(host, *dir, nullptr, components.back());
}

std::optional<std::string> ResolveDirectory(HostState& host, std::string_view dos_path) {
  std::optional<ResolvedPath> resolved = ResolvePath(host, dos_path);
  if (!resolved) return std::nullopt;
  if (resolved->dir().empty() && resolved->name().empty()) return std::string();  // the current directory
  return std::move(*resolved).TakeFull();
}

}  // namespace mekzo::host_detail

namespace mekzo {

std::optional<std::string> HostPathOf(HostState& host, std::string_view dos_path) {
  std::optional<host_detail::ResolvedPath> resolved = host_detail::ResolvePath(host, dos_path);
  if (!resolved) return std::nullopt;
  return std::move(*resolved).TakeFull();
}

std::string DosPathFromHost(std::string_view host_path) {
  std::string path = Utf8ToCp866Lossy(host_path, '_');
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

}  // namespace mekzo
