// The unpack driver: checks a file record, writes its data under the temporary name
// "!!!!!!!!" in the output directory, verifies the checksum, sets the time stamp and
// gives the file its final name, asking before it deletes a file that is in the way.
#include "archive/unpack_file.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>

#include "archive/background_writer.h"
#include "base/text.h"
#include "format/checksum.h"
#include "format/file_record.h"
#include "unpack/decode_record.h"
#include "unpack/record_head.h"
#include "unpack/unpack_error.h"

namespace mekzo {
namespace {

// Takes every flushed block and writes the blocks to the output file straight from the
// window, a run of them at a time in the background while the decoder goes on; the
// writer also sums the data. A run is written while the next one fills. The window
// keeps flushed bytes in place until the output has gone kRoom - kBlock - kSlack bytes
// further, which two runs of up to kRun bytes never reach: the decoder never writes
// into a run being written. A run where the window moves back to its start is in two
// parts.
//
// A full run is written up to the last multiple of kAligned in the file, and what lies
// beyond waits for the next run: the file system takes writes of a mebibyte that begin
// and end on such boundaries in about half the time of writes of 60 KB.
//
// The console shows what writing each block in its turn would show: a block's spinner
// mark appears once the block is written, and before anything printed after it. When a
// write fails, the blocks that reached the file in whole keep their marks.
constexpr std::size_t kRun = (OutputWindow::kRoom - OutputWindow::kBlock - OutputWindow::kSlack) / 2;
constexpr std::size_t kAligned = 1048576;
static_assert(kRun - OutputWindow::kBlock >= kAligned, "a full run holds an aligned end");
constexpr std::size_t kTail = 65536;
// A file of full runs has its blocks found a stretch at a time ahead of the writes, which
// then only fill them: that takes the file system a third less time than finding them
// page by page. A stretch at a time, so that a header claiming more than its data gives
// never holds more than that of the disk.
constexpr std::uint64_t kReserveAhead = 16 * kAligned;

struct FileSink {
  // Blocks in a row of the window, and where each one ends.
  struct Run {
    WriteParts parts;
    std::size_t size = 0;
    unsigned blocks = 0;
    // Twice the blocks of a run: blocks cut short by copies are never below half a block.
    std::array<std::size_t, 2 * kRun / OutputWindow::kBlock> ends;
  };

  FileSink(HostFile& file_to, Checksum32& sum, Spinner& marks, BackgroundWriter& to, std::uint64_t size)
      : file(&file_to), checksum(&sum), spinner(&marks), writer(&to), left(size) {}
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  HostFile* file;
  Checksum32* checksum;
  Spinner* spinner;
  BackgroundWriter* writer;
  std::uint64_t left;         // bytes of the file not yet flushed
  // The two runs trade places as one goes to the writer: a run's ends are kilobytes, and
  // a small file would otherwise pay for copying and clearing them.
  std::array<Run, 2> runs;
  Run* filling = &runs[0];    // the blocks not yet handed to the writer
  Run* writing = &runs[1];    // the blocks of the write under way
  std::uint64_t handed = 0;   // bytes handed to the writer: where the filling run begins in the file
  std::uint64_t reserved = 0; // the file's blocks up to here have been asked for
  bool failed = false;        // nothing more is written after a failed write

  bool Write(std::span<const std::uint8_t> bytes) {
    std::span<const std::uint8_t>& last = filling->parts[filling->parts[1].empty() ? 0 : 1];
    if (last.empty() || last.data() + last.size() == bytes.data()) {
      last = std::span<const std::uint8_t>(last.empty() ? bytes.data() : last.data(), last.size() + bytes.size());
    } else if (&last == &filling->parts[0]) {
      filling->parts[1] = bytes;  // the window has moved back to its start
    } else if (!Hand()) {
      return false;
    } else {
      filling->parts[0] = bytes;
    }
    filling->size += bytes.size();
    filling->ends[filling->blocks++] = filling->size;
    left -= std::min<std::uint64_t>(left, bytes.size());
    // The run goes to the writer before a next block could take it past kRun bytes.
    if (filling->size + OutputWindow::kBlock > kRun || filling->blocks == filling->ends.size()) return Hand(kCut);
    // Near the end of the file, what there is goes to the writer once it is free: the
    // last write, which this thread makes itself and waits for, stays short. A writer
    // that writes at once gains nothing by it: the blocks wait for a run, or the end.
    if (left <= kTail && !WriteUnderWay(*writer) && !WritesAtOnce(*writer)) return Hand();
    return true;
  }
  // After the last block, or when decoding fails: every block is written, or false when
  // a write failed, which then was the first failure.
  bool Finish() {
    if (!failed && filling->blocks != 0 && WriteUnderWay(*writer)) return FinishBeside();
    return Hand(kLast) && Settle();
  }

 private:
  enum HandWay { kWhole, kCut, kLast };

  // The last run is written at its place in the file while the write before it goes on,
  // and summed and marked once that one has ended. Should that one fail, the file is cut
  // where it stopped: it ends as if the last run had waited for it.
  bool FinishBeside() {
    const Run& last = *filling;
    const std::size_t written = WriteBeside(*file, last.parts, static_cast<std::int64_t>(handed));
    if (!Settle()) {
      file->Truncate();
      return false;
    }
    for (const std::span<const std::uint8_t> part : last.parts) AddToChecksum(*checksum, part);
    ShowRunMarks(last, written);
    failed = written != last.size;
    Empty(*filling);
    return !failed;
  }
  static void Empty(Run& run) {
    run.parts = {};
    run.size = 0;
    run.blocks = 0;
  }
  void ShowRunMarks(const Run& run, std::size_t written) {
    ShowMarks(*spinner, std::span<const std::size_t>(run.ends.data(), run.blocks), written);
  }
  // Waits for the write under way and shows the marks of its blocks that were written.
  bool Settle() {
    const WriteResult result = WaitForWrite(*writer);
    ShowRunMarks(*writing, result.written);
    Empty(*writing);
    failed = failed || !result.ok;
    return !failed;
  }
  bool Hand(HandWay way = kWhole) {
    if (!Settle()) return false;
    if (filling->blocks == 0) return true;
    std::swap(writing, filling);  // the filling run is empty since the write before it settled
    if (way == kCut) {
      const std::uint64_t end = handed + writing->size;
      const std::size_t at = static_cast<std::size_t>(end / kAligned * kAligned - handed);
      if (at != 0 && at != writing->size) SplitRun(*writing, at, *filling);
      // Blocks for this write and the next, asked for while no write is under way.
      if (handed + writing->size + kRun > reserved) {
        const std::uint64_t to = std::min(reserved + kReserveAhead, end + left);
        file->Reserve(static_cast<std::int64_t>(reserved), to - reserved);
        reserved = to;
      }
    }
    handed += writing->size;
    (way == kLast ? WriteNow : StartWrite)(*writer, *file, *checksum, writing->parts);
    return true;
  }
  // Leaves the first `at` bytes in `run` and makes the rest the empty run `rest`, with the
  // blocks that end in it: a block that is cut has its mark once it is written whole.
  static void SplitRun(Run& run, std::size_t at, Run& rest) {
    const std::size_t first = run.parts[0].size();
    if (at < first) {
      rest.parts = {run.parts[0].subspan(at), run.parts[1]};
      run.parts = {run.parts[0].first(at), {}};
    } else {
      rest.parts = {run.parts[1].subspan(at - first), {}};
      run.parts[1] = run.parts[1].first(at - first);
    }
    rest.size = run.size - at;
    run.size = at;
    unsigned kept = 0;
    while (kept < run.blocks && run.ends[kept] <= at) ++kept;
    for (unsigned b = kept; b < run.blocks; ++b) rest.ends[rest.blocks++] = run.ends[b] - at;
    run.blocks = kept;
  }
};

// A record decoded ahead is written in one go; the blocks that reached the file in whole
// show their marks, as block by block.
bool WriteDecoded(const DecodedRecord& decoded, HostFile& output, Spinner& spinner) {
  const std::size_t written = output.WriteCounted(decoded.bytes);
  ShowMarks(spinner, decoded.block_ends, written);
  return written == decoded.bytes.size();
}

bool SameDosName(std::string_view a, std::string_view b) {
  return UpperCasedAscii(a) == UpperCasedAscii(b);
}

bool Fail(UnpackError error, HostFile* output = nullptr) {
  if (output != nullptr && output->IsOpen()) output->Close();
  ConsoleWrite(std::string(MessageOf(error)) + "\n");
  return false;
}

// A failed call of the system: standard error gives its reason after the message's line.
bool FailCall(HostState& host, std::string_view dos_path, UnpackError error, HostFile* output = nullptr) {
  ExplainFailure(host, dos_path);
  return Fail(error, output);
}

// The unpacker's temporary file: whatever way the work on a file ends, nothing of it
// stays unless it took the final name.
struct OwnTemporary {
  HostState& host;
  std::string name;
  bool kept = false;
  ~OwnTemporary() {
    if (!kept) RemoveTemporary(host, name);  // should this fail, the end of the run tries again
  }
};

}  // namespace

bool UnpackFile(HostState& host, HostFile& archive, std::string_view output_dir, Spinner& spinner,
                Extractor& extractor, const DecodedRecord* decoded, std::string_view archive_name) {
  const std::int64_t position = archive.Position();
  if (position < 0) {
    if (!archive_name.empty()) ExplainFailure(host, archive_name);
    return Fail(kEndOfFile);
  }
  return UnpackFileAt(host, archive, position, 0, output_dir, spinner, extractor, decoded, archive_name);
}

bool UnpackFileAt(HostState& host, const HostFile& archive, std::int64_t position, std::int64_t record_length,
                  std::string_view output_dir, Spinner& spinner, Extractor& extractor,
                  const DecodedRecord* decoded, std::string_view archive_name) {
  // A read that fails is told apart from an archive that ends: the system says why.
  const auto unreadable = [&] {
    if (!archive_name.empty()) ExplainFailure(host, archive_name);
  };

  // The directory is used whole: on this host a blank is part of a name.
  std::string dir(output_dir);
  if (!dir.empty() && dir.back() != '\\' && dir.back() != ':') dir += '\\';

  RecordHead head;
  std::int64_t data_start = 0;
  std::span<const std::uint8_t> ready;
  // Data decoded ahead needs only the head.
  const std::span<std::uint8_t> buffer = decoded == nullptr ? std::span<std::uint8_t>(extractor.CallerArea().input)
                                                            : std::span<std::uint8_t>();
  if (!ReadRecordHeadWithDataAt(archive, position, record_length, buffer, head, data_start, ready)) {
    if (head.read_failed) unreadable();
    return Fail(kEndOfFile);
  }
  const FileRecord& header = head.header;
  const std::string& name = head.name;
  const std::string final_name = dir + name;

  if (header.extra_length != 0) ConsoleWrite("\n" + PrintableText(head.extra));
  ConsoleWrite("\n" + PrintableText(final_name));
  // The header is checked once; a record that is no record of this version is told
  // before the blanks, anything else after the output file has been made.
  const std::optional<UnpackError> fault = HeaderFault(header);
  if (fault == kBadSignature || fault == kBadVersion) return Fail(*fault);
  ConsoleWrite("  ");

  // A name from an archive is never a path of its own, and a path the host cannot hold
  // is refused rather than cut.
  if (!IsSafeStoredName(name) || !HostPathOf(host, final_name)) return Fail(kCannotCreate);
  // The data goes to "!!!!!!!!", a file the run makes for itself; should one of that name
  // be there already, it is left alone and another name taken.
  std::string temp_name;
  HostFile output = CreateOwnTemporary(host, dir + "!!!!!!!!", &temp_name);
  if (!output.IsOpen()) return FailCall(host, dir + "!!!!!!!!", kCannotCreate);
  OwnTemporary temporary{host, temp_name};

  Checksum32 checksum;
  const auto file_size = static_cast<std::uint64_t>(std::max(header.initial_size, std::int32_t{0}));
  FileSink sink(output, checksum, spinner, extractor.Writer(), file_size);
  if (fault) return Fail(*fault, &output);
  if (decoded != nullptr) {
    if (!WriteDecoded(*decoded, output, spinner)) return FailCall(host, temp_name, kCannotWrite, &output);
  } else {
    bool read_failed = false;
    const DecodeStatus status =
        DecodeRecordData(archive, data_start, header, extractor.CallerArea(), sink, read_failed, ready);
    if (status != DecodeStatus::kOk && read_failed) unreadable();
    // A write that failed while the decoder went on came first.
    if (!sink.Finish()) return FailCall(host, temp_name, kCannotWrite, &output);
    if (status != DecodeStatus::kOk) return Fail(ErrorOf(status), &output);
  }

  const std::uint32_t sum = decoded != nullptr ? decoded->checksum : FinishChecksum(checksum);
  // A file that fails its check is still given its name, with the warning; it is not a
  // file extracted whole, all the same.
  bool whole = sum == header.checksum;
  if (!whole) ConsoleWrite(std::string("\n") + kChecksumFailed);
  output.SetDosStamp(std::uint32_t{header.file_date} << 16 | header.file_time);  // a failure does not matter
  if (!output.Close()) return FailCall(host, temp_name, kCannotClose);

  // A file stored under the temporary's name has its final name already.
  if (SameDosName(final_name, temp_name)) {
    temporary.kept = true;
  } else if (const FsStatus renamed = RenameFile(host, temp_name, final_name); renamed == FsStatus::kOk) {
    temporary.kept = true;
  } else if (renamed != FsStatus::kExists) {
    return FailCall(host, final_name, kCannotRename);
  } else {
    ConsoleWrite("- File already exists. Delete ? (y,n) ");
    const int key = ReadKeyNoEcho();
    if (key == 'y' || key == 'Y') {
      ConsoleWrite("Yes ");
      // The new file takes the old one's place in one step: should that fail, the old
      // file is still there.
      const FsStatus replaced = RenameOver(host, temp_name, final_name);
      if (replaced == FsStatus::kReadOnly) {
        ConsoleWrite("- Can not Delete !");
        ExplainFailure(host, final_name);
        whole = false;
      } else if (replaced != FsStatus::kOk) {
        return FailCall(host, final_name, kCannotRename);
      } else {
        temporary.kept = true;
      }
    } else {
      ConsoleWrite("No  ");  // the user's choice: the old file stays and the new data goes
    }
  }
  ConsoleWrite("OK");
  return whole;
}

}  // namespace mekzo
