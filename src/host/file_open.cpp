// Opening and creating files. Nothing opened for writing follows a symbolic link in
// its last component; created files get mode 0666 less the umask.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "host/dir_cache.h"
#include "host/failure.h"
#include "host/path_resolution.h"
#include "host/signals.h"
#include "host/system_calls.h"

namespace mekzo {
namespace {

using host_detail::NoteFailure;
using host_detail::ResolvedPath;

constexpr mode_t kNewFileMode = 0666;

// Opens a resolved path; the cache learns of a file that `flags` may have created.
// `size`, when given, receives the file's size as opened.
HostFile OpenResolved(HostState& host, const ResolvedPath& path, int flags, off_t* size = nullptr) {
  if (path.name().empty()) {  // the current directory or the root is not a file
    NoteFailure(EISDIR);
    return {};
  }
  // O_NONBLOCK keeps a FIFO or a device from holding the open; it is cleared again.
  const int fd = host_detail::SysOpen(path.Full().c_str(), flags | O_CLOEXEC | O_NONBLOCK, kNewFileMode);
  if (fd < 0) {
    NoteFailure(errno);
    return {};
  }
  HostFile file(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    NoteFailure(errno);
    return {};
  }
  // Only plain files are files here: a directory, a FIFO or a device is refused.
  if (!S_ISREG(st.st_mode)) {
    NoteFailure(S_ISDIR(st.st_mode) ? EISDIR : host_detail::kNotRegularFile);
    return {};
  }
  // None of the status flags that F_SETFL sets (append, async, direct, noatime,
  // nonblocking) is ever wanted, so all are cleared without asking which are set.
  if (fcntl(fd, F_SETFL, 0) != 0) {
    NoteFailure(errno);
    return {};
  }
  // What was opened is the entry itself: nothing opened that may create follows a link.
  if ((flags & O_CREAT) != 0) host_detail::NoteEntry(host, path.dir(), path.name(), st);
  if (size != nullptr) *size = st.st_size;
  return file;
}

HostFile OpenDos(HostState& host, std::string_view dos_path, int flags, off_t* size = nullptr) {
  const std::optional<ResolvedPath> path = host_detail::ResolvePath(host, dos_path);
  if (!path) {
    NoteFailure(host_detail::kNoHostPath);
    return {};
  }
  return OpenResolved(host, *path, flags, size);
}

// A fresh candidate for a unique name: "MK" and six hex digits.
std::string UniqueCandidate() {
  static std::uint64_t state = static_cast<std::uint64_t>(getpid()) * 0x9E3779B97F4A7C15ULL ^
                               static_cast<std::uint64_t>(time(nullptr));
  state += 0x9E3779B97F4A7C15ULL;  // splitmix64
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name = "MK";
  for (int i = 0; i < 6; ++i) name += kHex[(z >> (4 * i)) & 15];
  return name;
}

// Creates the file new and exclusively, never through a link (O_EXCL fails on any entry
// of that name, a link of either kind included), entered among the run's temporaries that
// a signal ending the program removes; `error` is the errno of a failure.
HostFile CreateOwn(HostState& host, const ResolvedPath& path, int& error) {
  const host_detail::EndingSignalsHeld held;
  const std::string& full = path.Full();
  // A run has two at most; only a test that makes many in one process fills the table,
  // and the files beyond it are merely not removed by a signal.
  const int slot = host_detail::EnterTemporary(full);
  // A new plain file of the run's own: no FIFO, device or link can be what was opened.
  const int fd = host_detail::SysOpen(full.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
  if (fd < 0) {
    error = errno;
    NoteFailure(error);
    host_detail::LeaveSlot(slot);  // a file of that name that was there is not ours
    return {};
  }
  // What it is, is known: its attributes are looked at should they be asked for.
  host_detail::NotePlainFile(host, path.dir(), path.name());
  return HostFile(fd);
}

}  // namespace

HostFile OpenForReading(HostState& host, std::string_view dos_path) {
  return OpenDos(host, dos_path, O_RDONLY);
}

HostFile OpenForReadWrite(HostState& host, std::string_view dos_path) {
  return OpenDos(host, dos_path, O_RDWR | O_NOFOLLOW);
}

HostFile CreateNewFile(HostState& host, std::string_view dos_path) {
  // O_EXCL also fails on a symbolic link, dangling or not.
  return OpenDos(host, dos_path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
}

HostFile CreateOrTruncate(HostState& host, std::string_view dos_path) {
  // Emptied only once it is known to be a plain file of its own, not a link, a FIFO
  // or a device.
  // A file that is empty already is left as it is: on some file systems (ext4) cutting
  // a file to nothing makes its close write the new data out at once.
  off_t size = 0;
  HostFile file = OpenDos(host, dos_path, O_RDWR | O_CREAT | O_NOFOLLOW, &size);
  if (file.IsOpen() && size != 0 && host_detail::SysFtruncate(file.fd(), 0) != 0) {
    NoteFailure(errno);
    return {};
  }
  return file;
}

HostFile CreateUniqueFile(HostState& host, std::string_view dos_dir, std::string* dos_path) {
  const std::optional<std::string> dir = host_detail::ResolveDirectory(host, dos_dir);
  if (!dir) {
    NoteFailure(host_detail::kNoHostPath);
    return {};
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = UniqueCandidate();
    const host_detail::Listing& listing = host_detail::GetListing(host, *dir);
    // No entry may already answer to the name, not even through its long name.
    if (listing.by_dos.contains(name) || listing.by_long.contains(name)) continue;
    int error = 0;
    HostFile file = CreateOwn(host, ResolvedPath(*dir, name), error);
    if (!file.IsOpen()) {
      if (error == EEXIST) continue;
      return {};
    }
    if (dos_path != nullptr) {
      std::string path(dos_dir == "." ? std::string_view() : dos_dir);
      if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
      *dos_path = path + name;
    }
    return file;
  }
  NoteFailure(EEXIST);
  return {};
}

HostFile CreateOwnTemporary(HostState& host, std::string_view dos_path, std::string* made) {
  std::string candidate;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (attempt != 0) {
      const char digits[] = {'.', static_cast<char>('0' + attempt / 100), static_cast<char>('0' + attempt / 10 % 10),
                             static_cast<char>('0' + attempt % 10)};
      candidate.assign(dos_path);
      candidate.append(digits, sizeof digits);
    }
    const std::string_view name = attempt == 0 ? dos_path : std::string_view(candidate);
    const std::optional<ResolvedPath> path = host_detail::ResolvePath(host, name);
    if (!path) {
      NoteFailure(host_detail::kNoHostPath);
      return {};
    }
    int error = 0;
    HostFile file = CreateOwn(host, *path, error);
    if (file.IsOpen()) {
      if (made != nullptr) made->assign(name);
      return file;
    }
    // A name that is taken, by a file, a link or anything else, is never opened.
    if (error != EEXIST) return {};
  }
  NoteFailure(EEXIST);
  return {};
}

HostFile CreateAnonymousFile() {
  std::vector<std::string> dirs;
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') dirs.push_back(tmp);
  dirs.push_back("/tmp");
  for (const std::string& dir : dirs) {
#ifdef O_TMPFILE
    const int fd = host_detail::SysOpen(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return HostFile(fd);
#endif
    // A file system without O_TMPFILE: a named file, unlinked at once.
    std::string name = dir + "/mekzoXXXXXX";
    const int named = mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) {
      unlink(name.c_str());
      return HostFile(named);
    }
  }
  return {};
}

}  // namespace mekzo
