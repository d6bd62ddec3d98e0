// The system calls of the host layer that can fail in ways the program must survive.
// Each is the bare call in the release program; the test build counts it and may make it
// fail (fault_switch.h) with the errno its callers then see.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "host/fault_switch.h"

namespace mekzo::host_detail {

#ifdef MEKZO_FAULTS
// Takes the call's fault: fails it (-1, errno set) when the plan says so; `cut` tells
// whether a write is to be short.
#define MEKZO_FAULT_POINT(kind, cut)              \
  const Fault cut##_fault = NextCall(kind);      \
  if (cut##_fault.error != 0) {                  \
    errno = cut##_fault.error;                   \
    return -1;                                   \
  }                                              \
  const bool cut = cut##_fault.short_write
#else
#define MEKZO_FAULT_POINT(kind, cut) constexpr bool cut = false
#endif

inline int SysOpen(const char* path, int flags, mode_t mode = 0) {
  MEKZO_FAULT_POINT(CallKind::kOpen, unused);
  (void)unused;
  return open(path, flags, mode);
}

inline ssize_t SysRead(int fd, void* buffer, size_t size) {
  MEKZO_FAULT_POINT(CallKind::kRead, unused);
  (void)unused;
  return read(fd, buffer, size);
}

inline ssize_t SysPread(int fd, void* buffer, size_t size, off_t at) {
  MEKZO_FAULT_POINT(CallKind::kRead, unused);
  (void)unused;
  return pread(fd, buffer, size, at);
}

// A short write writes half of what it was given: none of one byte.
inline ssize_t SysWrite(int fd, const void* bytes, size_t size) {
  MEKZO_FAULT_POINT(CallKind::kWrite, cut);
  if (cut) size /= 2;
  if (size == 0) return 0;
  return write(fd, bytes, size);
}

inline ssize_t SysPwrite(int fd, const void* bytes, size_t size, off_t at) {
  MEKZO_FAULT_POINT(CallKind::kWrite, cut);
  if (cut) size /= 2;
  if (size == 0) return 0;
  return pwrite(fd, bytes, size, at);
}

inline int SysFsync(int fd) {
  MEKZO_FAULT_POINT(CallKind::kFsync, unused);
  (void)unused;
  return fsync(fd);
}

inline int SysFtruncate(int fd, off_t size) {
  MEKZO_FAULT_POINT(CallKind::kFtruncate, unused);
  (void)unused;
  return ftruncate(fd, size);
}

// A failed close has closed the descriptor all the same, as the system's does.
inline int SysClose(int fd) {
#ifdef MEKZO_FAULTS
  if (const Fault fault = NextCall(CallKind::kClose); fault.error != 0) {
    close(fd);
    errno = fault.error;
    return -1;
  }
#endif
  return close(fd);
}

inline int SysUnlink(const char* path) {
  MEKZO_FAULT_POINT(CallKind::kUnlink, unused);
  (void)unused;
  return unlink(path);
}

// Rename in every form: renameat2, rename, and the hard link that stands in for a rename
// that must not replace.
inline int SysRenameAt2(const char* from, const char* to, unsigned flags) {
  MEKZO_FAULT_POINT(CallKind::kRename, unused);
  (void)unused;
  return renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}

inline int SysRename(const char* from, const char* to) {
  MEKZO_FAULT_POINT(CallKind::kRename, unused);
  (void)unused;
  return rename(from, to);
}

#undef MEKZO_FAULT_POINT

}  // namespace mekzo::host_detail
