// Telling one state of a file from another, and finding what a replacement must replace.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "host/path_resolution.h"

namespace mekzo {
namespace {

FileIdentity IdentityFromStat(const struct stat& st) {
  FileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::int64_t>(st.st_size);
  id.modified_seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  id.modified_nanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  return id;
}

}  // namespace

std::optional<FileIdentity> HostFile::Identity() const {
  struct stat st {};
  if (fstat(fd_, &st) != 0) return std::nullopt;
  return IdentityFromStat(st);
}

std::optional<FileIdentity> IdentityOf(HostState& host, std::string_view dos_path) {
  const std::optional<std::string> path = HostPathOf(host, dos_path);
  struct stat st {};
  if (!path || stat(path->c_str(), &st) != 0) return std::nullopt;
  return IdentityFromStat(st);
}

std::string ReplacementTarget(HostState& host, std::string_view dos_path) {
  const std::optional<std::string> path = HostPathOf(host, dos_path);
  struct stat st {};
  if (!path || lstat(path->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::string(dos_path);
  // A link that leads nowhere is replaced as it is, by a new archive under its name.
  char* real = realpath(path->c_str(), nullptr);
  if (real == nullptr) return std::string(dos_path);
  std::string target = DosPathFromHost(real);
  free(real);
  return target;
}

}  // namespace mekzo
