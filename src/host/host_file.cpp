// The open-file handle: thin wrappers over the system calls that retry interrupted calls.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/failure.h"
#include "host/host.h"
#include "host/system_calls.h"

namespace mekzo {

using host_detail::SysClose;
using host_detail::SysFsync;
using host_detail::SysFtruncate;
using host_detail::SysPread;
using host_detail::SysPwrite;
using host_detail::SysRead;
using host_detail::SysWrite;

// Closes the descriptor this handle already owns, then takes the other's and leaves -1 there, so
// one handle alone will close it. Without the self check, a self-move would close the file and
// lose its descriptor.
HostFile& HostFile::operator=(HostFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) SysClose(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

// The result of this close is dropped; a caller that must know whether closing worked calls
// Close() first, which leaves -1 here.
HostFile::~HostFile() {
  if (fd_ >= 0) SysClose(fd_);
}

// Makes one successful read, so the count may be smaller than the buffer; 0 means the end of the
// file for a non-empty buffer.
std::int64_t HostFile::Read(std::span<std::uint8_t> buffer) {
  for (;;) {
    const ssize_t n = SysRead(fd_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::int64_t>(n);
    if (errno != EINTR) {
      host_detail::NoteFailure(errno);
      return -1;
    }
  }
}

// Repeats Read until the buffer is full or the file ends, so a short count means the end. An error
// after some bytes still gives -1, though the file position has moved past them.
std::int64_t HostFile::ReadFull(std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const std::int64_t n = Read(buffer.subspan(done));
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

// Reads by offset and leaves the file position alone. With offset 100 and a 4096-byte buffer, a
// first read of 1000 bytes is followed by a request for 3096 at 1100.
std::int64_t HostFile::ReadFullAt(std::span<std::uint8_t> buffer, std::int64_t offset) const {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const off_t at = static_cast<off_t>(offset) + static_cast<off_t>(done);
    const ssize_t n = SysPread(fd_, buffer.data() + done, buffer.size() - done, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      host_detail::NoteFailure(errno);
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

// An empty span succeeds without a system call, as 0 equals 0.
bool HostFile::Write(std::span<const std::uint8_t> bytes) {
  return WriteCounted(bytes) == bytes.size();
}

// Returns how many bytes went out before a failure, so the caller can tell a partial write from
// none.
std::size_t HostFile::WriteCounted(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = SysWrite(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so a full disk is noted in its place; stopping here
      // also keeps the loop from spinning without progress.
      host_detail::NoteFailure(n < 0 ? errno : ENOSPC);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t HostFile::WriteCountedAt(std::span<const std::uint8_t> bytes, std::int64_t offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const off_t at = static_cast<off_t>(offset) + static_cast<off_t>(done);
    const ssize_t n = SysPwrite(fd_, bytes.data() + done, bytes.size() - done, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      host_detail::NoteFailure(n < 0 ? errno : ENOSPC);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// A negative position is refused before the system call, and no failure is noted for it.
bool HostFile::Seek(std::int64_t position) {
  if (position < 0) return false;
  if (lseek(fd_, static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(position)) return true;
  host_detail::NoteFailure(errno);
  return false;
}

std::int64_t HostFile::Position() const {
  const off_t at = lseek(fd_, 0, SEEK_CUR);
  if (at < 0) host_detail::NoteFailure(errno);
  return at < 0 ? -1 : static_cast<std::int64_t>(at);
}

std::int64_t HostFile::Size() const {
  struct stat st {};
  if (fstat(fd_, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

// Cuts the file at the current position, not at zero: after Seek(10), a 50-byte file keeps its
// first 10 bytes.
bool HostFile::Truncate() {
  const off_t at = lseek(fd_, 0, SEEK_CUR);
  if (at >= 0 && SysFtruncate(fd_, at) == 0) return true;
  host_detail::NoteFailure(errno);
  return false;
}

void HostFile::Reserve(std::int64_t offset, std::uint64_t length) {
#ifdef __linux__
  // The size stays as it is: should the file end shorter, it shows no bytes it never got.
  if (fd_ >= 0 && offset >= 0 && length != 0) {
    (void)fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(length));
  }
#else
  (void)offset;
  (void)length;
#endif
}

bool HostFile::Sync() {
  if (fd_ >= 0 && SysFsync(fd_) == 0) return true;
  // With no descriptor fsync is not called and errno would be left from some earlier call, hence
  // EBADF.
  host_detail::NoteFailure(fd_ >= 0 ? errno : EBADF);
  return false;
}

bool HostFile::Close() {
  if (fd_ < 0) return false;
  // After close the descriptor is gone whatever it reports, EINTR included.
  const int result = SysClose(fd_);
  // Keeps the destructor from closing the same number again, which another open may have been
  // given by then.
  fd_ = -1;
  if (result != 0) host_detail::NoteFailure(errno);
  return result == 0;
}

std::optional<std::uint32_t> HostFile::DosStamp() const {
  struct stat st {};
  if (fstat(fd_, &st) != 0) return std::nullopt;
  return DosStampFromUnixTime(static_cast<std::int64_t>(st.st_mtim.tv_sec));
}

bool HostFile::SetDosStamp(std::uint32_t stamp) {
  // DOS keeps one time, the last write; the access time is left alone.
  struct timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;
  // The nanoseconds stay zero from the initializer, so the time set is a whole second.
  times[1].tv_sec = static_cast<time_t>(UnixTimeFromDosStamp(stamp));
  return futimens(fd_, times) == 0;
}

}  // namespace mekzo
