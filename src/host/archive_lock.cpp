// The writers' lock on an archive: flock on the open old archive, held until it is replaced.
#include <cerrno>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>

#include "host/path_resolution.h"

namespace mekzo {
namespace {

// Long enough for another run to finish an ordinary archive, short enough that a run
// stuck behind a hung writer says so instead of waiting for ever.
constexpr int kWaitMilliseconds = 30000;
constexpr int kPollMilliseconds = 20;

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

void Pause(int milliseconds) {
  struct timespec pause {};
  pause.tv_nsec = static_cast<long>(milliseconds) * 1000000L;
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace

LockStatus LockForWriting(HostState& host, HostFile& file, std::string_view dos_path) {
  for (int waited = 0;;) {
    if (!file.IsOpen()) return LockStatus::kGone;
    if (flock(file.fd(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
        // A file system without locks: nothing to wait for, and nothing better to do.
        return errno == ENOLCK || errno == EOPNOTSUPP ? LockStatus::kLocked : LockStatus::kBusy;
      }
      if (waited >= kWaitMilliseconds) return LockStatus::kBusy;
      Pause(kPollMilliseconds);
      waited += kPollMilliseconds;
      continue;
    }
    // The writer before us may have put a new archive under the name: the lock on the
    // file it replaced guards nothing.
    const std::optional<std::string> path = HostPathOf(host, dos_path);
    struct stat locked {};
    struct stat named {};
    if (path && fstat(file.fd(), &locked) == 0 && stat(path->c_str(), &named) == 0 && SameFile(locked, named)) {
      return LockStatus::kLocked;
    }
    file = OpenForReading(host, dos_path);
  }
}

}  // namespace mekzo
