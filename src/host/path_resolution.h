// From DOS paths to host paths. Components are resolved through the directory
// listings of the run, so a DOS name or an alias finds the host entry it stands for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"

namespace mekzo::host_detail {

// A host path split before its last component: `dir` is "" for the current directory,
// "/" for the root, otherwise a path without a trailing '/'; `name` is the host name of
// the last component, empty when the DOS path names the current directory or the root.
struct ResolvedPath {
  std::string dir;
  std::string name;
  std::string Full() const;  // what the system calls take ("." for the current directory)
};

std::optional<ResolvedPath> ResolvePath(HostState& host, std::string_view dos_path);
// The whole DOS path taken as a directory, in the form the listings are keyed by.
std::optional<std::string> ResolveDirectory(HostState& host, std::string_view dos_path);

std::string JoinHostPath(std::string_view dir, std::string_view name);
// A listing key as the open calls take it.
const char* DirectoryForOpen(const std::string& host_dir);

}  // namespace mekzo::host_detail
