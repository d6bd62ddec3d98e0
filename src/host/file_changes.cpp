// Renaming, deleting, making directories and replacing files, with DOS semantics:
// rename never overwrites, delete refuses a read-only file.
#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/dir_cache.h"
#include "host/failure.h"
#include "host/path_resolution.h"
#include "host/signals.h"
#include "host/system_calls.h"

namespace mekzo {
namespace {

using host_detail::NoteFailure;
using host_detail::ResolvedPath;
using host_detail::SysRename;
using host_detail::SysUnlink;

FsStatus StatusOf(int error) {
  NoteFailure(error);
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return FsStatus::kNotFound;
    case EEXIST:
    case ENOTEMPTY:
      return FsStatus::kExists;
    default:
      return FsStatus::kFailed;
  }
}

// The mode of what the path shows: the target of a link, or the link when it is broken.
std::optional<mode_t> ModeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 || lstat(path.c_str(), &st) == 0) return st.st_mode;
  return std::nullopt;
}

// Rename without replacing. Where the file system has no RENAME_NOREPLACE, a hard link
// does the same (it fails on an existing name); a directory, or a file system without
// hard links, is renamed after a check.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (host_detail::SysRenameAt2(from.c_str(), to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return 0;
  }
  if (errno == EEXIST || errno == ENOENT) return errno;
  struct stat st {};
  if (lstat(to.c_str(), &st) == 0) return EEXIST;
  return SysRename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void SyncDirectory(const std::string& host_dir) {
  const int fd = host_detail::SysOpen(host_detail::DirectoryForOpen(host_dir), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  host_detail::SysFsync(fd);
  host_detail::SysClose(fd);
}

FsStatus Unlink(HostState& host, const ResolvedPath& path) {
  {
    const host_detail::EndingSignalsHeld held;
    if (SysUnlink(path.Full().c_str()) != 0) return StatusOf(errno);
    host_detail::LeaveTemporary(path.Full());
  }
  host_detail::NoteGone(host, path.dir(), path.name());
  return FsStatus::kOk;
}

}  // namespace

FsStatus RenameFile(HostState& host, std::string_view from, std::string_view to) {
  const std::optional<ResolvedPath> source = host_detail::ResolvePath(host, from);
  const std::optional<ResolvedPath> target = host_detail::ResolvePath(host, to);
  if (!source || !target || source->name().empty() || target->name().empty()) {
    NoteFailure(host_detail::kNoHostPath);
    return FsStatus::kFailed;
  }
  const std::string& from_path = source->Full();
  const std::string& to_path = target->Full();
  const host_detail::CachedEntry* cached = host_detail::CachedEntryOf(host, source->dir(), source->name());
  bool was_directory;
  if (cached != nullptr) {
    was_directory = host_detail::IsOwnDirectory(*cached);
  } else {
    struct stat st {};
    was_directory = lstat(from_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  // A plain file keeps what it is under its new name; its attributes are looked at once
  // they are asked for.
  const bool plain_file = cached != nullptr && host_detail::IsPlainFile(*cached);
  {
    // Renamed, a temporary of the run is no longer one: a signal leaves the file alone.
    const host_detail::EndingSignalsHeld held;
    if (const int error = RenameNoReplace(from_path, to_path); error != 0) return StatusOf(error);
    host_detail::LeaveTemporary(from_path);
  }
  // Renamed to another name, the source is gone.
  if (plain_file && from_path != to_path) {
    host_detail::NoteMovedPlainFile(host, source->dir(), source->name(), target->dir(), target->name());
  } else {
    if (from_path != to_path) {
      host_detail::NoteGone(host, source->dir(), source->name());
    } else {
      host_detail::RefreshEntry(host, source->dir(), source->name());
    }
    host_detail::RefreshEntry(host, target->dir(), target->name());
  }
  if (was_directory) {
    host_detail::ForgetTree(host, from_path);
    host_detail::ForgetTree(host, to_path);
  }
  return FsStatus::kOk;
}

FsStatus DeleteFile(HostState& host, std::string_view dos_path) {
  const std::optional<ResolvedPath> path = host_detail::ResolvePath(host, dos_path);
  if (!path || path->name().empty()) {
    NoteFailure(host_detail::kNoHostPath);
    return FsStatus::kFailed;
  }
  const std::optional<mode_t> mode = ModeOf(path->Full());
  if (!mode) return StatusOf(ENOENT);
  if (S_ISDIR(*mode)) {
    NoteFailure(EISDIR);
    return FsStatus::kFailed;
  }
  // The file's own attribute decides, for every user, root included.
  if ((*mode & S_IWUSR) == 0) {
    NoteFailure(host_detail::kReadOnlyFile);
    return FsStatus::kReadOnly;
  }
  return Unlink(host, *path);
}

FsStatus RemoveTemporary(HostState& host, std::string_view dos_path) {
  const std::optional<ResolvedPath> path = host_detail::ResolvePath(host, dos_path);
  if (!path || path->name().empty()) {
    NoteFailure(host_detail::kNoHostPath);
    return FsStatus::kFailed;
  }
  return Unlink(host, *path);
}

FsStatus MakeDirectory(HostState& host, std::string_view dos_path) {
  const std::optional<ResolvedPath> path = host_detail::ResolvePath(host, dos_path);
  if (!path || path->name().empty()) return FsStatus::kFailed;
  if (mkdir(path->Full().c_str(), 0777) != 0) return StatusOf(errno);
  host_detail::RefreshEntry(host, path->dir(), path->name());
  host_detail::ForgetTree(host, path->Full());  // it was not readable before it existed
  return FsStatus::kOk;
}

bool IsReadOnlyFile(HostState& host, std::string_view dos_path) {
  const std::optional<ResolvedPath> path = host_detail::ResolvePath(host, dos_path);
  if (!path || path->name().empty()) return false;
  const std::optional<mode_t> mode = ModeOf(path->Full());
  return mode && (*mode & S_IWUSR) == 0;
}

bool FileExists(HostState& host, std::string_view dos_path) {
  const std::optional<ResolvedPath> path = host_detail::ResolvePath(host, dos_path);
  if (!path || path->name().empty()) return false;
  struct stat st {};
  return lstat(path->Full().c_str(), &st) == 0;
}

bool IsDirectory(HostState& host, std::string_view dos_path) {
  const std::optional<ResolvedPath> path = host_detail::ResolvePath(host, dos_path);
  if (!path || path->name().empty()) return false;
  struct stat st {};
  return stat(path->Full().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsSameFile(HostState& host, std::string_view dos_a, std::string_view dos_b) {
  const std::optional<ResolvedPath> a = host_detail::ResolvePath(host, dos_a);
  const std::optional<ResolvedPath> b = host_detail::ResolvePath(host, dos_b);
  if (!a || !b) return false;
  struct stat sa {};
  struct stat sb {};
  return stat(a->Full().c_str(), &sa) == 0 && stat(b->Full().c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

FsStatus ReplaceFile(HostState& host, HostFile& file, std::string_view from,
                     std::string_view target) {
  const std::optional<ResolvedPath> source = host_detail::ResolvePath(host, from);
  const std::optional<ResolvedPath> old = host_detail::ResolvePath(host, target);
  if (!source || !old || source->name().empty() || old->name().empty()) {
    NoteFailure(host_detail::kNoHostPath);
    return FsStatus::kFailed;
  }
  // The new file is on the disk before its name replaces the old one, so that a crash
  // leaves either the old file or the complete new one.
  if (!file.Sync()) return FsStatus::kFailed;
  struct stat st {};
  if (stat(old->Full().c_str(), &st) == 0 && fchmod(file.fd(), st.st_mode & 0777) != 0) {
    NoteFailure(errno);
    return FsStatus::kFailed;
  }
  {
    const host_detail::EndingSignalsHeld held;
    if (SysRename(source->Full().c_str(), old->Full().c_str()) != 0) return StatusOf(errno);
    host_detail::LeaveTemporary(source->Full());
  }
  SyncDirectory(std::string(old->dir()));
  host_detail::RefreshEntry(host, source->dir(), source->name());
  host_detail::RefreshEntry(host, old->dir(), old->name());
  return FsStatus::kOk;
}

FsStatus RenameOver(HostState& host, std::string_view from, std::string_view to) {
  const std::optional<ResolvedPath> source = host_detail::ResolvePath(host, from);
  const std::optional<ResolvedPath> target = host_detail::ResolvePath(host, to);
  if (!source || !target || source->name().empty() || target->name().empty()) {
    NoteFailure(host_detail::kNoHostPath);
    return FsStatus::kFailed;
  }
  // What DOS would not delete is not replaced: a read-only file, a directory.
  const std::optional<mode_t> mode = ModeOf(target->Full());
  if (mode && (S_ISDIR(*mode) || (*mode & S_IWUSR) == 0)) {
    NoteFailure(S_ISDIR(*mode) ? EISDIR : host_detail::kReadOnlyFile);
    return FsStatus::kReadOnly;
  }
  {
    // rename replaces a link in the way, never what it points to.
    const host_detail::EndingSignalsHeld held;
    if (SysRename(source->Full().c_str(), target->Full().c_str()) != 0) return StatusOf(errno);
    host_detail::LeaveTemporary(source->Full());
  }
  host_detail::NoteGone(host, source->dir(), source->name());
  host_detail::RefreshEntry(host, target->dir(), target->name());
  return FsStatus::kOk;
}

}  // namespace mekzo
