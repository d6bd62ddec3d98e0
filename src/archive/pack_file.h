// PackFile: one source file becomes one complete file record in the archive being written.
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/host.h"

namespace mekzo {

// Appends the file record of the source file `source_dos_path` at the current position of
// `archive` and leaves the archive positioned just behind it. Prints the path and the
// progress marks on a new console line. Ends the program (ProgramExit) on its errors.
// Returns the identity of the source as it was opened (nullopt when the host cannot
// tell it), so that a move deletes only a source that is still what was packed.
std::optional<FileIdentity> PackFile(HostState& host, HostFile& archive, std::string_view source_dos_path);

// As above, holding at most `memory_bound` bytes of the intermediate stream in memory
// (the rest goes to a temporary file without a name). PackFile uses a few MiB.
std::optional<FileIdentity> PackFile(HostState& host, HostFile& archive, std::string_view source_dos_path,
                                     std::size_t memory_bound);

// Where a record and its console text go: straight into the archive, or kept aside by
// a packer on another thread until the record's turn comes.
class RecordOutput {
 public:
  virtual ~RecordOutput() = default;
  // The position at which the record starts; it takes at most `extent` bytes.
  virtual std::int64_t Start(std::int64_t extent) = 0;
  virtual bool Write(std::span<const std::uint8_t> bytes) = 0;
  // A block of the coded stream: after one fails the stream still goes on to its end,
  // showing its marks, and only then does packing fail.
  virtual bool WriteCoded(std::span<const std::uint8_t> bytes) { return Write(bytes); }
  virtual bool Seek(std::int64_t position) = 0;
  virtual bool Truncate() = 0;
  virtual void Show(std::string_view cp866_text) = 0;  // console text, shown at once
};

// The archive itself: the record goes where the archive stands.
class ArchiveOutput : public RecordOutput {
 public:
  explicit ArchiveOutput(HostFile& archive) : archive_(archive) {}
  std::int64_t Start(std::int64_t) override { return archive_.Position(); }
  bool Write(std::span<const std::uint8_t> bytes) override { return archive_.Write(bytes); }
  bool Seek(std::int64_t position) override { return archive_.Seek(position); }
  bool Truncate() override { return archive_.Truncate(); }
  void Show(std::string_view cp866_text) override;

 private:
  HostFile& archive_;
};

// The working memory of packing one file, kept by a caller that packs many.
struct PackWork;
struct PackWorkDeleter {
  void operator()(PackWork* work) const;
};
using PackWorkPtr = std::unique_ptr<PackWork, PackWorkDeleter>;
// `cores_in_use`: the flag shared by packers that run side by side, which lets one file at
// a time run its first pass on helper threads; none for a packer alone.
PackWorkPtr MakePackWork(std::atomic<bool>* cores_in_use = nullptr);

// PackFile with `work` as its working memory, as a caller that packs many files keeps it.
std::optional<FileIdentity> PackFile(HostState& host, HostFile& archive, std::string_view source_dos_path,
                                     std::size_t memory_bound, PackWork& work);

// The record of the open `source` named `path` as PackFile makes it, into `out`, with
// `work` as its working memory; returns the source's identity as PackFile does. Ends the
// program (ProgramExit) on its errors.
std::optional<FileIdentity> PackOpenedFile(HostFile& source, std::string_view path, RecordOutput& out,
                                           std::size_t memory_bound, PackWork& work);

// How packing ends when the archive cannot be written.
[[noreturn]] void ArchiveWriteFailed();

inline constexpr std::size_t kPackMemoryBound = std::size_t{4} << 20;

// The name a record stores for a source path: its name and extension (at most 8 and 4
// characters, the extension with its dot), ASCII letters upper-cased. readme.txt gives
// README.TXT.
std::string MakeStoredName(std::string_view path);

}  // namespace mekzo
