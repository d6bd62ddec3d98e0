// The DOS services on this POSIX host. Everything above src/host speaks DOS: paths are
// code page 866 byte strings with '\' between components (a leading '\' is the host's
// root, no leading '\' means the current directory), names are 8.3 DOS names, and time
// stamps are packed DOS values (date in the high half, time in the low half).
// Nothing above this layer includes a POSIX header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mekzo {

// ---------------------------------------------------------------- console
// Text is code page 866; the console shows it as UTF-8. Line ends are "\n". Writes are
// buffered: on a terminal they reach it at a line's end and at least every tenth of a
// second, elsewhere at a line's end; always before a question and at the end.
void ConsoleWrite(std::string_view cp866_text);
// A spinner mark: the character and a backspace, on a terminal only, so that logs and
// pipes get the final line alone.
void ConsoleSpinner(char mark);
void ConsoleFlush();
// The end of the program's output: a line still open is ended, and everything written.
void ConsoleEnd();
// Whether standard output is a terminal (found out at the first use).
bool ConsoleIsTerminal();
// Has the console take standard output for a terminal or not from now on, whatever it
// is; nullopt finds out again. For tests of what a terminal shows.
void SetConsoleTerminal(std::optional<bool> terminal);
// One key without echo. Terminal: what was typed ahead is discarded, then one key is read
// in raw mode and the terminal restored. Pipe or file: one line, of which the first
// character counts ('\n' for an empty line). Standard output is flushed first. Returns -1
// at end of input. Callers take everything but their "yes" as "no".
int ReadKeyNoEcho();
// One line of standard input without its line end; end of input is an empty line.
std::string ReadAnswerLine();

// ---------------------------------------------------------------- standard error
// What a POSIX user needs and the program's own texts cannot say, in English.
struct HostState;
// One line on standard error, "mekzo: " and the text (UTF-8), at once: warnings, and what
// else the program's own texts on standard output cannot say. What standard output holds
// is written first, so that where both go to one place the lines keep their order.
void ConsoleError(std::string_view utf8_text);
// The reason of the latest file service that failed, as one line "mekzo: PATH: REASON"
// (the host path of `dos_path` and the system's reason). It follows the line of standard
// output that is open or comes next, the one that reports the failure, once that line
// ends. Nothing when no failure was noted since the last call.
void ExplainFailure(HostState& host, std::string_view dos_path);

// ---------------------------------------------------------------- time stamps
// Packed DOS date (high 16 bits) and time (low 16 bits) in local time; seconds rounded
// down to even, years clamped to 1980..2107.
std::uint32_t DosStampFromUnixTime(std::int64_t unix_seconds);
std::int64_t UnixTimeFromDosStamp(std::uint32_t stamp);

// ---------------------------------------------------------------- open files
// One state of one file: the same file (device and inode) with the same size and
// modification time to the nanosecond. A file changed or replaced since has another.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A move-only handle on an open host file. Positions and sizes are 64-bit here; the
// archive code bounds them to what the format holds.
class HostFile {
 public:
  HostFile() = default;
  explicit HostFile(int fd) : fd_(fd) {}
  HostFile(HostFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  HostFile& operator=(HostFile&& other) noexcept;
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  ~HostFile();

  bool IsOpen() const { return fd_ >= 0; }
  // Reads up to buffer.size() bytes; returns the count (0 at end of file), -1 on error.
  std::int64_t Read(std::span<std::uint8_t> buffer);
  // Reads until the buffer is full or the file ends; returns the count, -1 on error.
  std::int64_t ReadFull(std::span<std::uint8_t> buffer);
  // The same from `offset` of the file, which leaves the file position as it is: another
  // thread may read at the position meanwhile.
  std::int64_t ReadFullAt(std::span<std::uint8_t> buffer, std::int64_t offset) const;
  // Writes all bytes; false on an error or a short write.
  bool Write(std::span<const std::uint8_t> bytes);
  // Writes all bytes; returns how many were written, fewer on an error or a short write.
  std::size_t WriteCounted(std::span<const std::uint8_t> bytes);
  // The same at `offset` of the file, which leaves the file position as it is: another
  // thread may write at the position meanwhile.
  std::size_t WriteCountedAt(std::span<const std::uint8_t> bytes, std::int64_t offset);
  bool Seek(std::int64_t position);
  std::int64_t Position() const;  // -1 on error
  std::int64_t Size() const;      // -1 on error
  bool Truncate();                // cuts the file at the current position
  // Asks the file system for the blocks of `length` bytes from `offset` at once, rather
  // than page by page as writes come: a hint, which a file system may refuse, and a
  // refusal only leaves the writes to find their blocks as they would.
  void Reserve(std::int64_t offset, std::uint64_t length);
  bool Sync();                    // flushes the file's data to the disk
  bool Close();                   // false when closing failed or the file was not open
  std::optional<std::uint32_t> DosStamp() const;
  bool SetDosStamp(std::uint32_t stamp);
  std::optional<FileIdentity> Identity() const;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// ---------------------------------------------------------------- directories and names
struct DirEntry {
  std::string dos_name;   // unique 8.3 name within its directory, upper case, code page 866
  std::string host_name;  // the name on the host (UTF-8), as it is
  // The host name in code page 866 ('_' for what cannot be written), ASCII upper-cased;
  // a mask may match it when the entry has an alias.
  std::string long_name;
  bool has_alias = false;  // dos_name was made up because the host name is not a valid 8.3 name
  bool is_directory = false;
  bool hidden = false;     // the host name begins with '.'
  bool system = false;     // neither a regular file nor a directory (devices, FIFOs, broken links)
  bool read_only = false;  // the owner-write bit is clear
  // A symbolic link; the other fields describe what it points to. A link to a file is
  // a file; a link to a directory is a directory entry that walks never enter.
  bool is_link = false;
  std::uint32_t stamp = 0;
  std::int64_t size = 0;
};

// Whether a name is a valid DOS file name: 1-8 characters, optionally '.' and 1-3
// characters, no second '.', none of the characters DOS refuses in a name, not "." or
// "..", and no device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, CLOCK$, with or
// without an extension). Code page 866.
bool IsValidDosName(std::string_view name);

// Per-run host state: each directory's listing is read once and kept for the run.
struct HostState {
  HostState();
  ~HostState();
  HostState(const HostState&) = delete;
  HostState& operator=(const HostState&) = delete;
  struct Caches;
  std::unique_ptr<Caches> caches;
};

// The entries of a DOS directory ("" is the current directory), in byte order of their
// host names, "." and ".." left out; nullptr when the directory cannot be read. The
// directory is read once per run; what this layer creates, renames or deletes in it
// shows in the next call. The vector returned never changes and lives as long as `host`.
const std::vector<DirEntry>* ListDirectory(HostState& host, std::string_view dos_dir);

// The entry `name` of the DOS directory `dos_dir` that path resolution finds: by its DOS
// name (ASCII letters without case), else the first in byte order by its long name, else
// by its host name as written; nullopt when there is none or the directory cannot be
// read. It costs the same however many entries the directory has.
std::optional<DirEntry> FindDirEntry(HostState& host, std::string_view dos_dir, std::string_view name);

// The host path (UTF-8) of a DOS path, resolving every component through the directory
// listings: to the entry with that DOS name (ASCII letters without case), else to the
// entry with that long name. Components that do not exist are converted as written;
// "." and ".." pass through; '/' separates as '\' does; "" is ".". nullopt when the
// path cannot be a host path (it names a drive, holds a NUL, or is longer than the host
// allows): it is never cut into another path.
std::optional<std::string> HostPathOf(HostState& host, std::string_view dos_path);

// The DOS form of a host path given on the command line or by the system (UTF-8 in,
// code page 866 out, '/' turned into '\').
std::string DosPathFromHost(std::string_view host_path);

// ---------------------------------------------------------------- file services
// None of these follows a symbolic link when it creates or opens a file for writing.
HostFile OpenForReading(HostState& host, std::string_view dos_path);
HostFile OpenForReadWrite(HostState& host, std::string_view dos_path);  // an existing file
// A new empty file with a name no other entry has ("MK" and six hex digits), inside
// dos_dir ("" or "." is the current directory); its DOS path (dos_dir, '\' and the
// name; the name alone for the current directory) goes to *dos_path when given.
HostFile CreateUniqueFile(HostState& host, std::string_view dos_dir, std::string* dos_path);
// Fails when the name exists.
HostFile CreateNewFile(HostState& host, std::string_view dos_path);
// Creates the file, or empties it when it exists; refuses a symbolic link.
HostFile CreateOrTruncate(HostState& host, std::string_view dos_path);
// A temporary file of the run's own: `dos_path` when no entry has that name, else the
// first of dos_path + ".001", ".002" ... that none has; its DOS path goes to *made. It
// is created new and exclusively, so that a file of that name that was there (a user's
// own, a hard or a symbolic link) is never opened, emptied or written. Until it is
// renamed or removed, a signal that ends the program removes it (as it does the file of
// CreateUniqueFile).
HostFile CreateOwnTemporary(HostState& host, std::string_view dos_path, std::string* made);
// A temporary file that has no name at all (opened already unlinked).
HostFile CreateAnonymousFile();

enum class FsStatus { kOk, kNotFound, kExists, kReadOnly, kFailed };

// Fails with kExists when the target exists: rename never overwrites.
FsStatus RenameFile(HostState& host, std::string_view from, std::string_view to);
// Refuses a read-only file with kReadOnly, as DOS does.
FsStatus DeleteFile(HostState& host, std::string_view dos_path);
// Removes a temporary file of the run's own, whatever its attribute.
FsStatus RemoveTemporary(HostState& host, std::string_view dos_path);
// Renames `from` over `to` in one atomic step, so that at every moment `to` is the old
// file or the new one; kReadOnly, touching nothing, where DOS would refuse to delete `to`
// (a read-only file, a directory). A link in the way is replaced, never followed.
FsStatus RenameOver(HostState& host, std::string_view from, std::string_view to);
FsStatus MakeDirectory(HostState& host, std::string_view dos_path);
bool IsReadOnlyFile(HostState& host, std::string_view dos_path);
bool FileExists(HostState& host, std::string_view dos_path);
// Whether the path names a directory, or a link to one.
bool IsDirectory(HostState& host, std::string_view dos_path);
// Whether two DOS paths name the same existing file (the same device and inode).
bool IsSameFile(HostState& host, std::string_view dos_a, std::string_view dos_b);  // any entry: file, directory, link
// Flushes `file` (the open file named `from`) to the disk, gives it the permission
// bits of `target` when that exists, and renames `from` over `target` in one atomic
// step. `file` stays open. The caller checks first that `target` is not read-only.
FsStatus ReplaceFile(HostState& host, HostFile& file, std::string_view from,
                     std::string_view target);

// The identity of what the path names now (a link's target); nullopt when it is gone.
std::optional<FileIdentity> IdentityOf(HostState& host, std::string_view dos_path);

// The file that replacing `dos_path` must replace: the path itself, or, when it is a
// symbolic link, the file the link leads to (as an absolute DOS path), so that the link
// stays a link and the archive it leads to is the one brought up to date.
std::string ReplacementTarget(HostState& host, std::string_view dos_path);

enum class LockStatus { kLocked, kBusy, kGone };
// Takes the advisory lock of a writer on `file`, the open archive named `dos_path`, so
// that two writers never both replace it and lose each other's work. Another writer is
// waited for a bounded time (kBusy after it). A writer replaces the archive by a new file
// under the name, so the lock is only good while the name still leads to the locked
// file: otherwise `file` is opened anew under the name and locked again (kGone when the
// name leads nowhere). The lock lasts until `file` is closed.
LockStatus LockForWriting(HostState& host, HostFile& file, std::string_view dos_path);

// ---------------------------------------------------------------- signals
// Makes SIGINT, SIGTERM and SIGHUP end the program as its fatal errors do: the run's own
// temporary files removed (the incomplete new archive, the unpacker's unfinished file),
// the terminal restored, status 128 plus the signal's number. Past a file-size limit a
// write fails (EFBIG) instead of ending the program. Called once, at the start.
void PrepareSignals();
// The end of a run: a temporary whose removal failed once is tried again. False when one
// stays (it is named on standard error).
bool EndRun();

// ---------------------------------------------------------------- memory
// Has the system give the untouched pages of a range their memory now, in one call, as
// a first write to each would one by one, without changing a byte. Does nothing where
// the system cannot.
void PopulatePages(void* start, std::size_t length);

// ---------------------------------------------------------------- helper threads
// The cores this process may run on (at least 1).
unsigned UsableCores();

// A thread that is kept off the core its starter runs on, from its first step, so that
// the two run side by side: left to itself the scheduler tends to run a thread that is
// woken often on the core of the one that wakes it, and a new thread placed on the
// starter's core would wait for it to give way.
class HelperThread {
 public:
  HelperThread() = default;
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;
  ~HelperThread();  // joins

  // Runs `work` on the new thread. Returns false, starting nothing, when this process
  // has a single core to run on or no thread can be had.
  bool Start(std::function<void()> work);
  bool Started() const { return started_; }
  void Join();

 private:
  unsigned long handle_ = 0;
  bool started_ = false;
};

}  // namespace mekzo
