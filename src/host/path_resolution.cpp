#include "host/path_resolution.h"

#include <limits.h>
#include <sys/stat.h>

#include <vector>

#include "base/cp866.h"
#include "base/text.h"
#include "host/dir_cache.h"

namespace mekzo::host_detail {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// The host name of one component inside the host directory `dir`.
std::string HostComponent(HostState& host, const std::string& dir, std::string_view component) {
  if (component == "..") return "..";
  const Listing& listing = GetListing(host, dir);
  if (listing.readable) {
    if (const DirEntry* entry = FindEntry(listing, component)) return entry->host_name;
    return Cp866ToUtf8(component);
  }
  // A directory that may be passed but not read (mode 0711): try the name as written,
  // then in the lower case that host names usually have.
  const std::string as_written = Cp866ToUtf8(component);
  if (Exists(JoinHostPath(dir, as_written))) return as_written;
  std::string lower = as_written;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (Exists(JoinHostPath(dir, lower))) return lower;
  return as_written;
}

}  // namespace

std::string JoinHostPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (name.empty()) return std::string(dir);
  std::string path(dir);
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

const char* DirectoryForOpen(const std::string& host_dir) {
  return host_dir.empty() ? "." : host_dir.c_str();
}

std::string ResolvedPath::Full() const {
  const std::string path = JoinHostPath(dir, name);
  return path.empty() ? std::string(".") : path;
}

std::optional<ResolvedPath> ResolvePath(HostState& host, std::string_view dos_path) {
  // No drive exists on this host; a NUL would cut the path short in the system calls.
  if (dos_path.size() >= 2 && IsAsciiLetter(dos_path[0]) && dos_path[1] == ':') return std::nullopt;
  if (dos_path.find('\0') != std::string_view::npos) return std::nullopt;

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

  ResolvedPath resolved;
  if (!dos_path.empty() && (dos_path[0] == '\\' || dos_path[0] == '/')) resolved.dir = "/";
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string name = HostComponent(host, resolved.dir, components[i]);
    if (name.size() > NAME_MAX) return std::nullopt;
    if (i + 1 < components.size()) {
      resolved.dir = JoinHostPath(resolved.dir, name);
      if (resolved.dir.size() >= PATH_MAX) return std::nullopt;
    } else {
      resolved.name = name;
    }
  }
  if (resolved.Full().size() >= PATH_MAX) return std::nullopt;
  return resolved;
}

std::optional<std::string> ResolveDirectory(HostState& host, std::string_view dos_path) {
  const std::optional<ResolvedPath> resolved = ResolvePath(host, dos_path);
  if (!resolved) return std::nullopt;
  return JoinHostPath(resolved->dir, resolved->name);
}

}  // namespace mekzo::host_detail

namespace mekzo {

std::optional<std::string> HostPathOf(HostState& host, std::string_view dos_path) {
  const std::optional<host_detail::ResolvedPath> resolved = host_detail::ResolvePath(host, dos_path);
  if (!resolved) return std::nullopt;
  return resolved->Full();
}

std::string DosPathFromHost(std::string_view host_path) {
  std::string path = Utf8ToCp866Lossy(host_path, '_');
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

}  // namespace mekzo
