#include "archive/pack_file.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>

#include "archive/march_on_cores.h"
#include "base/fatal.h"
#include "base/text.h"
#include "format/checksum.h"
#include "format/file_record.h"
#include "pack/context_model.h"
#include "pack/first_pass.h"
#include "pack/intermediate.h"
#include "pack/stream_writer.h"

namespace mekzo {
namespace {

// Sizes and positions in an archive are 32-bit signed.
constexpr std::int64_t kArchiveLimit = 0x7FFFFFFF;
constexpr std::size_t kIoBlock = 65536;
// Files this short are always stored; the first pass still gives their checksum.
constexpr std::int64_t kShortestCoded = 10;

}  // namespace

// All working memory of one call, taken before anything is written.
struct PackWork {
  FirstPassWork first_pass;
  TrialWork trial;
  std::array<std::uint8_t, kSampleSize + kDataPadding> sample;
  ContextModel model;
  StreamWork stream;
  std::array<std::uint8_t, kIoBlock> io;
  std::atomic<bool>* cores_in_use = nullptr;  // see MakePackWork
};

namespace {

[[noreturn]] void SourceUnreadable(std::string_view path) {
  FatalError(ExitReason::kSourceUnreadable, path);
}

[[noreturn]] void SourceTooLarge(std::string_view path) {
  FatalError(ExitReason::kSourceTooLarge, path);
}

// The console shows the marks as the work goes on a terminal, at least every tenth of a
// second, without a write for each.
void Mark(RecordOutput& out, char mark) { out.Show(std::string_view(&mark, 1)); }

// Cuts the archive back to where the record began unless the record was completed, so
// that a record whose data does not match its header is never left behind.
class RecordGuard {
 public:
  RecordGuard(RecordOutput& archive, std::int64_t start) : archive_(archive), start_(start) {}
  RecordGuard(const RecordGuard&) = delete;
  RecordGuard& operator=(const RecordGuard&) = delete;
  ~RecordGuard() {
    if (armed_ && archive_.Seek(start_)) archive_.Truncate();
  }
  void Complete() { armed_ = false; }

 private:
  RecordOutput& archive_;
  std::int64_t start_;
  bool armed_ = true;
};

// The first pass reads the sample again from memory, then the rest of the source, and
// never more than the size the record announces.
struct FirstPassSource {
  std::span<const std::uint8_t> sample;
  std::size_t at = 0;
  HostFile* file;
  std::uint64_t remaining;  // bytes of the file behind the sample

  std::int64_t Read(std::span<std::uint8_t> buffer) {
    if (at < sample.size()) {
      const std::size_t n = std::min(buffer.size(), sample.size() - at);
      std::copy_n(sample.begin() + static_cast<std::ptrdiff_t>(at), n, buffer.begin());
      at += n;
      return static_cast<std::int64_t>(n);
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), remaining));
    if (want == 0) return 0;
    const std::int64_t n = file->ReadFull(buffer.first(want));
    if (n > 0) remaining -= static_cast<std::uint64_t>(n);
    return n;
  }
};

// Every block of the first pass is one ".".
struct MarchSink {
  IntermediateStream* stream;
  RecordOutput* out;
  bool Write(std::span<const std::uint8_t> bytes) {
    if (!stream->Write(bytes)) return false;
    Mark(*out, '.');
    return true;
  }
};

// Every block of the coded stream is one ".". Blocks that would take the data past the
// source's size, or the archive past its limit, are only counted: such a record is stored
// instead (or refused), and no byte of it has to be taken back.
struct CodedSink {
  RecordOutput* archive;
  std::uint64_t room;
  std::uint64_t written = 0;
  bool held_back = false;
  bool Write(std::span<const std::uint8_t> bytes) {
    Mark(*archive, '.');
    if (held_back || written + bytes.size() > room) {
      held_back = true;
      return true;
    }
    if (!archive->WriteCoded(bytes)) return false;
    written += bytes.size();
    return true;
  }
};

// The two ways of the first pass, each compiled apart from its caller: woven into
// PackOpenedFile, their loops took 1 to 5% more instructions, and how many changed with
// any change of the caller.

// The first pass reading the file: on several cores where it can, else MarchFile.
[[gnu::noinline]] MarchResult MarchFromFile(PackWork& w, HostFile& source, FirstPassSource& in,
                                            std::span<const std::uint8_t> sample, std::int64_t size, MarchSink& out,
                                            std::uint8_t escape, unsigned min_match) {
  MarchCores cores;
  cores.in_use = w.cores_in_use;
  // Gives nothing, having read nothing, for a file too small for the helpers.
  const std::optional<MarchResult> r =
      MarchOnCores(w.first_pass, source, sample, static_cast<std::uint64_t>(size), escape, min_match,
                   [&out](std::span<const std::uint8_t> block) { return out.Write(block); }, cores);
  if (r) return *r;
  return MarchFile(w.first_pass, in, out, escape, min_match);
}

// The first pass of a file that is its sample whole, from the trial's parse.
[[gnu::noinline]] MarchResult MarchSample(Parse parse, std::span<const std::uint8_t> sample, MarchSink& out,
                                          std::uint8_t escape, unsigned min_match, FirstPassWork& work) {
  return MarchParse(parse, sample, out, escape, min_match, work);
}

void WriteHeaderAndName(RecordOutput& archive, const FileRecord& record, std::string_view name) {
  const auto header = EncodeFileRecord(record);
  if (!archive.Write(header)) ArchiveWriteFailed();
  if (!archive.Write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(name.data()), name.size())))
    ArchiveWriteFailed();
}

// The statistics, the three class selections and the final tables of the MarchedStream.
void ModelStream(PackWork& w, IntermediateStream& stream, std::uint8_t escape, RecordOutput& out) {
  ContextModel& model = w.model;
  ResetContextModel(model, escape);
  if (!stream.Rewind()) FatalError(ExitReason::kCannotWrite);
  StatisticsPass pass;
  std::uint64_t seen = 0;
  for (;;) {
    const std::int64_t n = stream.Read(w.io);
    if (n < 0) FatalError(ExitReason::kCannotWrite);
    if (n == 0) break;
    pass.Feed(model, std::span<const std::uint8_t>(w.io.data(), static_cast<std::size_t>(n)));
    seen += static_cast<std::uint64_t>(n);
  }
  if (seen != stream.size()) FatalError(ExitReason::kCannotWrite);
  pass.Finish(model);
  ClassifyContexts(model, [&out] { Mark(out, '*'); });
}

// Copies the source unchanged behind the name; every 4096 bytes are one ".", and so is an
// empty file. The copy must be the file the first pass read.
void CopyStored(PackWork& w, RecordOutput& archive, HostFile& source, std::string_view path, std::int64_t size,
                std::uint32_t checksum) {
  if (!source.Seek(0)) SourceUnreadable(path);
  Checksum32 sum;
  std::uint64_t copied = 0;
  std::uint64_t marks = 0;
  const std::uint64_t total = static_cast<std::uint64_t>(size);
  while (copied < total) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(w.io.size(), total - copied));
    const std::int64_t n = source.ReadFull(std::span<std::uint8_t>(w.io.data(), want));
    if (n != static_cast<std::int64_t>(want)) SourceUnreadable(path);
    const std::span<const std::uint8_t> piece(w.io.data(), want);
    AddToChecksum(sum, piece);
    if (!archive.Write(piece)) ArchiveWriteFailed();
    copied += want;
    for (; marks < copied / kArchiveBlock; ++marks) Mark(archive, '.');
  }
  const std::uint64_t all_marks = total == 0 ? 1 : (total + kArchiveBlock - 1) / kArchiveBlock;
  for (; marks < all_marks; ++marks) Mark(archive, '.');
  if (total != 0 && FinishChecksum(sum) != checksum) SourceUnreadable(path);
}

}  // namespace

std::string MakeStoredName(std::string_view path) {
  const PathParts parts = SplitPath(path);
  return UpperCasedAscii(parts.name + parts.ext);
}

void ArchiveWriteFailed() { FatalError(ExitReason::kPackWriteFailed); }

void ArchiveOutput::Show(std::string_view cp866_text) { ConsoleWrite(cp866_text); }

void PackWorkDeleter::operator()(PackWork* work) const { delete work; }

// Left uninitialised: each part is set up where it is first used, and the pages of the
// parts a file does not need are never touched.
PackWorkPtr MakePackWork(std::atomic<bool>* cores_in_use) {
  PackWorkPtr work(new PackWork);
  work->cores_in_use = cores_in_use;
  return work;
}

std::optional<FileIdentity> PackFile(HostState& host, HostFile& archive, std::string_view source_dos_path) {
  return PackFile(host, archive, source_dos_path, kPackMemoryBound);
}

std::optional<FileIdentity> PackFile(HostState& host, HostFile& archive, std::string_view path,
                                     std::size_t memory_bound) {
  const PackWorkPtr work = MakePackWork();
  return PackFile(host, archive, path, memory_bound, *work);
}

std::optional<FileIdentity> PackFile(HostState& host, HostFile& archive, std::string_view path,
                                     std::size_t memory_bound, PackWork& work) {
  // The path is used whole: a host path may be longer than DOS allowed, and a cut path
  // would name another file.
  HostFile source = OpenForReading(host, path);
  if (!source.IsOpen()) {
    ExplainFailure(host, path);
    FatalError(ExitReason::kSourceNotFound, path);
  }
  ArchiveOutput out(archive);
  return PackOpenedFile(source, path, out, memory_bound, work);
}

std::optional<FileIdentity> PackOpenedFile(HostFile& source, std::string_view path, RecordOutput& archive,
                                           std::size_t memory_bound, PackWork& w) {
  PackWork* const work = &w;
  IntermediateStream stream(memory_bound);
  const std::optional<FileIdentity> identity = source.Identity();
  const std::int64_t size = source.Size();
  if (size < 0) SourceUnreadable(path);
  if (size > kArchiveLimit) SourceTooLarge(path);
  const std::uint32_t stamp = source.DosStamp().value_or(0);

  const std::string name = MakeStoredName(path);
  FileRecord record;
  record.initial_size = static_cast<std::int32_t>(size);
  record.file_time = static_cast<std::uint16_t>(stamp);
  record.file_date = static_cast<std::uint16_t>(stamp >> 16);
  record.name_length = static_cast<std::uint8_t>(name.size());

  const std::int64_t start =
      archive.Start(static_cast<std::int64_t>(kFileRecordHeaderSize + name.size()) + size);
  if (start < 0) ArchiveWriteFailed();
  const std::int64_t data_start = start + static_cast<std::int64_t>(kFileRecordHeaderSize + name.size());
  if (data_start > kArchiveLimit) FatalError(ExitReason::kArchiveTooLarge);
  RecordGuard guard(archive, start);
  WriteHeaderAndName(archive, record, name);

  archive.Show("\n" + std::string(path) + " ");

  std::uint8_t escape = 0;
  unsigned min_match = 3;
  if (size > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(size, kSampleSize));
    std::uint8_t* const sample = work->sample.data();
    if (source.ReadFull(std::span<std::uint8_t>(sample, want)) != static_cast<std::int64_t>(want))
      SourceUnreadable(path);
    std::fill_n(sample + want, kDataPadding, std::uint8_t{0});
    const std::span<const std::uint8_t> sampled(sample, want);
    escape = LeastFrequentByte(sampled);
    const std::uint16_t estimate = EstimateMinMatchLength(work->trial, work->sample, want);
    min_match = static_cast<unsigned>(MinMatchLengthFor(estimate, size));

    FirstPassSource in{sampled, 0, &source, static_cast<std::uint64_t>(size) - want};
    MarchSink out{&stream, &archive};
    // A file that is its sample whole has been parsed by the trial already: with a shortest
    // match of 3 that is the pass's parse, and it answers most steps of a longer one.
    std::optional<Parse> parse;
    if (want == static_cast<std::size_t>(size)) {
      parse = min_match == kTrialShortest
                  ? Parse(work->trial.matches.data(), work->trial.match_count)
                  : ParseWithTrial(work->trial, work->sample, want, min_match, work->first_pass);
      if (!ParseIsMarch(*parse, sampled, min_match)) parse.reset();
    }
    const MarchResult r = parse ? MarchSample(*parse, sampled, out, escape, min_match, work->first_pass)
                                : MarchFromFile(*work, source, in, sampled, size, out, escape, min_match);
    if (r.status == MarchStatus::kWriteFailed) FatalError(ExitReason::kCannotWrite);
    if (r.status == MarchStatus::kReadFailed || r.bytes_read != static_cast<std::uint64_t>(size))
      SourceUnreadable(path);
    record.checksum = r.checksum;
  }

  bool stored = true;
  std::int64_t data_length = size;
  if (size >= kShortestCoded) {
    ModelStream(*work, stream, escape, archive);
    // Coded data longer than the file is never kept: when its length follows from the
    // counts, it is not written at all, and its marks are shown as writing would.
    const std::optional<std::uint64_t> predicted = PredictCodedLength(work->model, min_match, work->stream);
    if (predicted && *predicted > static_cast<std::uint64_t>(size)) {
      for (std::uint64_t k = (*predicted + kArchiveBlock - 1) / kArchiveBlock; k != 0; --k) Mark(archive, '.');
    } else {
      if (!stream.Rewind()) FatalError(ExitReason::kCannotWrite);
      CodedSink coded{&archive, static_cast<std::uint64_t>(std::min<std::int64_t>(size, kArchiveLimit - data_start))};
      const StreamResult r = WriteStream(work->model, min_match, stream, coded, stream.size(), work->stream);
      if (r.status == StreamStatus::kWriteFailed) ArchiveWriteFailed();
      if (r.status != StreamStatus::kOk) FatalError(ExitReason::kCannotWrite);
      // Coded data as long as the file still counts as packed.
      if (r.bytes_written <= static_cast<std::uint64_t>(size)) {
        if (coded.held_back) FatalError(ExitReason::kArchiveTooLarge);
        stored = false;
        data_length = static_cast<std::int64_t>(r.bytes_written);
      }
    }
  }

  if (stored) {
    if (data_start + size > kArchiveLimit) FatalError(ExitReason::kArchiveTooLarge);
    // Nothing of a coded attempt stays: the record starts again behind its start.
    if (!archive.Seek(start) || !archive.Truncate()) ArchiveWriteFailed();
    WriteHeaderAndName(archive, record, name);
    CopyStored(*work, archive, source, path, size, record.checksum);
  }

  record.method = stored ? kMethodStored : kMethodMarched;
  record.record_length = static_cast<std::int32_t>(data_start + data_length - start);
  if (!archive.Seek(start)) ArchiveWriteFailed();
  const auto header = EncodeFileRecord(record);
  if (!archive.Write(header)) ArchiveWriteFailed();
  if (!archive.Seek(start + record.record_length)) ArchiveWriteFailed();
  guard.Complete();
  // A source written to while it was read has another identity now than when it was
  // opened, so a move keeps it.
  if (identity && identity->size != size) return std::nullopt;
  return identity;
}

}  // namespace mekzo
