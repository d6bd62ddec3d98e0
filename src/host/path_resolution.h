// From DOS paths to host paths. Components are resolved through the directory
// listings of the run, so a DOS name or an alias finds the host entry it stands for.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"

namespace mekzo::host_detail {

// A host path split before its last component: `dir` is "" for the current directory,
// "/" for the root, otherwise a path without a trailing '/'; `name` is the host name of
// the last component, empty when the DOS path names the current directory or the root.
// Both are views into the whole path, which is kept as the system calls take it.
class ResolvedPath {
 public:
  ResolvedPath(std::string_view dir, std::string_view name);
  std::string_view dir() const { return std::string_view(full_).substr(0, dir_size_); }
  std::string_view name() const { return std::string_view(full_).substr(name_at_); }
  // What the system calls take ("." for the current directory).
  const std::string& Full() const { return full_; }
  std::string TakeFull() && { return std::move(full_); }

 private:
  std::string full_;
  std::size_t dir_size_ = 0;
  std::size_t name_at_ = 0;
};

std::optional<ResolvedPath> ResolvePath(HostState& host, std::string_view dos_path);
// The whole DOS path taken as a directory, in the form the listings are keyed by.
std::optional<std::string> ResolveDirectory(HostState& host, std::string_view dos_path);

std::string JoinHostPath(std::string_view dir, std::string_view name);
// A listing key as the open calls take it.
const char* DirectoryForOpen(const std::string& host_dir);

}  // namespace mekzo::host_detail
