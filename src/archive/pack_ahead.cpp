#include "archive/pack_ahead.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "archive/leave_directory.h"
#include "archive/pack_file.h"
#include "base/fatal.h"

namespace mekzo {
namespace {

// Sizes and positions in an archive are 32-bit signed.
constexpr std::int64_t kArchiveLimit = 0x7FFFFFFF;
// The memory of the helpers: each has its working memory (under 1 MiB) and keeps up to
// 1 MiB of the intermediate stream in memory; the records kept aside hold up to 1 MiB
// each and 16 MiB together in memory. With at most 12 helpers packing stays under 64 MiB.
constexpr int kMostHelpers = 12;
constexpr std::size_t kHelperStreamBound = std::size_t{1} << 20;
constexpr std::size_t kRecordMemory = std::size_t{1} << 20;
constexpr std::size_t kAllRecordsMemory = std::size_t{16} << 20;
// A kept record is handed on in pieces of about this size.
constexpr std::size_t kPiece = 65536;

// What a packer did to its output, in order. A seek or cut made while the record is
// taken back after a failure is lenient: its own failure is passed over, as the record's
// guard does.
enum Op : std::uint8_t { kStart, kWrite, kWriteCoded, kSeek, kCut, kLenientSeek, kLenientCut, kShow };

// A piece of a kept record: in memory, or at `offset` of the record's temporary file.
struct Piece {
  std::vector<std::uint8_t> bytes;
  std::int64_t offset = -1;
  std::size_t length = 0;
};

enum class JobState { kWaiting, kTaken, kDone };
// kRedo: what was kept cannot stand for the file (a helper ran out of room, or its
// temporary file failed): the file is packed again in its turn.
enum class Outcome { kOk, kFailed, kRedo };

struct Job {
  std::string path;
  HostFile source;
  JobState state = JobState::kWaiting;
  bool current = false;  // the adding loop writes this one now
  std::deque<Piece> pieces;
  std::size_t memory = 0;  // bytes of `pieces` in memory
  HostFile spill;
  std::int64_t spill_size = 0;
  Outcome outcome = Outcome::kOk;
  ProgramExit failure{0, {}};
  std::optional<FileIdentity> identity;  // of a record packed aside whole
};

// Thrown inside a packer whose work is no longer wanted, or that cannot keep its record.
struct Abandoned {};

}  // namespace

struct PackAhead::State {
  Program& program;
  // The walk ahead: the next entry to look at and its directory.
  CatalogueEntry* scan;
  std::string scan_dir;
  std::size_t window = 0;  // jobs opened ahead at most

  std::mutex mutex;
  std::condition_variable work_ready;  // a job is waiting, or stop
  std::condition_variable changed;     // a piece, a job done, room, or stop
  std::deque<std::unique_ptr<Job>> jobs;  // in walk order; the front is the next to write
  std::size_t memory = 0;                 // bytes of all pieces in memory
  std::atomic<bool> stop{false};
  // Files packed side by side: one at a time runs its first pass on helpers of its own.
  std::atomic<bool> march_cores_in_use{false};
  PackWorkPtr main_work;
  std::vector<std::unique_ptr<HelperThread>> helpers;

  State(Program& p) : program(p), scan(p.list_head.next), scan_dir(p.command_line.files_dir) {}

  void OpenAhead();
  Job* FirstWaiting(bool helper);
  void HelperLoop();
  void PackAside(Job& job, PackWork& work, bool helper);
  std::optional<FileIdentity> Write(Job& job);
  PackWork& MainWork() {
    if (!main_work) main_work = MakePackWork(&march_cores_in_use);
    return *main_work;
  }
};

namespace {

// The output of a packer that keeps its record aside: every operation is one event.
class KeptOutput final : public RecordOutput {
 public:
  KeptOutput(PackAhead::State& state, Job& job, bool helper) : state_(state), job_(job), helper_(helper) {}

  std::int64_t Start(std::int64_t extent) override {
    Event(kStart, extent);
    return 0;  // positions are kept from the record's start
  }
  bool Write(std::span<const std::uint8_t> bytes) override {
    Bytes(kWrite, bytes);
    return true;
  }
  bool WriteCoded(std::span<const std::uint8_t> bytes) override {
    Bytes(kWriteCoded, bytes);
    return true;
  }
  bool Seek(std::int64_t position) override {
    Event(std::uncaught_exceptions() > 0 ? kLenientSeek : kSeek, position);
    return true;
  }
  bool Truncate() override {
    Event(std::uncaught_exceptions() > 0 ? kLenientCut : kCut, 0);
    return true;
  }
  void Show(std::string_view text) override {
    Bytes(kShow, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }

  // Hands on what is not yet handed on.
  void Finish() {
    if (!piece_.empty()) Publish();
  }

 private:
  void Check() {
    // Taking a record back after a failure is kept whatever happens: it is the failure
    // that the record shows.
    if (state_.stop.load(std::memory_order_relaxed) && std::uncaught_exceptions() == 0) throw Abandoned{};
  }
  void Event(Op op, std::int64_t value) {
    Check();
    piece_.push_back(op);
    if (op == kStart || op == kSeek || op == kLenientSeek) {
      std::uint8_t v[8];
      std::memcpy(v, &value, 8);
      piece_.insert(piece_.end(), v, v + 8);
    }
    if (piece_.size() >= kPiece && std::uncaught_exceptions() == 0) Publish();
  }
  void Bytes(Op op, std::span<const std::uint8_t> bytes) {
    Check();
    piece_.push_back(op);
    const auto n = static_cast<std::uint32_t>(bytes.size());
    std::uint8_t v[4];
    std::memcpy(v, &n, 4);
    piece_.insert(piece_.end(), v, v + 4);
    piece_.insert(piece_.end(), bytes.begin(), bytes.end());
    if (piece_.size() >= kPiece && std::uncaught_exceptions() == 0) Publish();
  }

  void Publish();

  PackAhead::State& state_;
  Job& job_;
  bool helper_;
  std::vector<std::uint8_t> piece_;
};

void KeptOutput::Publish() {
  const std::size_t n = piece_.size();
  std::unique_lock lock(state_.mutex);
  for (;;) {
    if (state_.stop.load() && std::uncaught_exceptions() == 0) throw Abandoned{};
    // The record being written takes up what it needs of the memory of all; it holds
    // none of it while its helper waits.
    if (job_.memory + n <= kRecordMemory && (job_.current || state_.memory + n <= kAllRecordsMemory)) {
      job_.memory += n;
      state_.memory += n;
      job_.pieces.push_back(Piece{std::move(piece_), -1, n});
      piece_ = {};
      state_.changed.notify_all();
      return;
    }
    // The record being written is taken up as it comes: its helper waits for room. The
    // adding loop never waits for itself, and a record behind goes to its file.
    if (!(job_.current && helper_) || state_.stop.load()) break;
    state_.changed.wait(lock);
  }
  lock.unlock();
  if (!job_.spill.IsOpen()) job_.spill = CreateAnonymousFile();
  if (!job_.spill.IsOpen() || job_.spill.WriteCountedAt(piece_, job_.spill_size) != n) throw Abandoned{};
  lock.lock();
  job_.pieces.push_back(Piece{{}, job_.spill_size, n});
  job_.spill_size += static_cast<std::int64_t>(n);
  piece_.clear();
  state_.changed.notify_all();
}

// Writes the events of a kept record to the archive and the console as the packer
// would have done them there; a failure of the archive ends the run as it would have.
class Replay {
 public:
  explicit Replay(HostFile& archive) : archive_(archive) {}

  // False when the record cannot stand where the archive is: it must be packed again.
  bool Events(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      const auto op = static_cast<Op>(bytes[at++]);
      std::int64_t value = 0;
      std::uint32_t length = 0;
      if (op == kStart || op == kSeek || op == kLenientSeek) {
        std::memcpy(&value, bytes.data() + at, 8);
        at += 8;
      } else if (op == kWrite || op == kWriteCoded || op == kShow) {
        std::memcpy(&length, bytes.data() + at, 4);
        at += 4;
      }
      const std::span<const std::uint8_t> data = bytes.subspan(at, length);
      at += length;
      // A failed block of the coded stream fails the record once the stream is done.
      if (coded_failed_ && op != kShow && op != kWriteCoded) Fail();
      switch (op) {
        case kStart:
          base_ = archive_.Position();
          if (base_ < 0) ArchiveWriteFailed();
          // Nothing else depends on where the record starts than the archive's limit.
          if (base_ + value > kArchiveLimit) return false;
          break;
        case kWrite:
          if (!archive_.Write(data)) Fail();
          break;
        case kWriteCoded:
          if (!coded_failed_ && !archive_.Write(data)) coded_failed_ = true;
          break;
        case kSeek:
          if (!archive_.Seek(base_ + value)) Fail();
          break;
        case kCut:
          if (!archive_.Truncate()) Fail();
          break;
        case kLenientSeek:
          lenient_seek_ok_ = archive_.Seek(base_ + value);
          break;
        case kLenientCut:
          if (lenient_seek_ok_) archive_.Truncate();
          break;
        case kShow:
          ConsoleWrite(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
          shown_ += data.size();
          break;
      }
    }
    return true;
  }

  // The end of the record's events.
  void End() {
    if (coded_failed_) Fail();
  }

  std::int64_t base() const { return base_; }
  std::size_t shown() const { return shown_; }

 private:
  // The record is cut back to its start, as its guard does, and the run ends.
  [[noreturn]] void Fail() {
    if (archive_.Seek(base_)) archive_.Truncate();
    ArchiveWriteFailed();
  }

  HostFile& archive_;
  std::int64_t base_ = -1;
  std::size_t shown_ = 0;
  bool lenient_seek_ok_ = true;
  bool coded_failed_ = false;
};

// The archive, with the first `skip` bytes of console text already shown.
class ShownOutput final : public ArchiveOutput {
 public:
  ShownOutput(HostFile& archive, std::size_t skip) : ArchiveOutput(archive), skip_(skip) {}
  void Show(std::string_view text) override {
    const std::size_t n = std::min(skip_, text.size());
    skip_ -= n;
    if (n < text.size()) ArchiveOutput::Show(text.substr(n));
  }

 private:
  std::size_t skip_;
};

}  // namespace

void PackAhead::State::OpenAhead() {
  while (jobs.size() < window && scan != nullptr && scan->next != nullptr) {
    CatalogueEntry* e = scan;
    scan = e->next;
    if (e->kind == RecordKind::kDirectory) {
      scan_dir += e->name;
      scan_dir += '\\';
      continue;
    }
    if (e->kind != RecordKind::kFile) {
      LeaveDirectory(scan_dir);
      continue;
    }
    if (!e->written) continue;
    auto job = std::make_unique<Job>();
    job->path = scan_dir + e->name;
    // The directory listings are this thread's: files are opened here, in walk order. A
    // file that does not open is left to its turn, which tries again and tells why.
    job->source = OpenForReading(program.host, job->path);
    if (!job->source.IsOpen()) job->state = JobState::kTaken;
    const std::lock_guard lock(mutex);
    jobs.push_back(std::move(job));
    work_ready.notify_one();
  }
}

// A helper leaves the next file to write to the adding loop, which packs it straight into
// the archive: a record kept aside costs its copy, and a lone large file gains nothing
// from another core.
Job* PackAhead::State::FirstWaiting(bool helper) {
  for (std::size_t k = helper ? 1 : 0; k < jobs.size(); ++k) {
    if (jobs[k]->state == JobState::kWaiting) return jobs[k].get();
  }
  return nullptr;
}

void PackAhead::State::HelperLoop() {
  const PackWorkPtr work = MakePackWork(&march_cores_in_use);
  for (;;) {
    Job* job = nullptr;
    {
      std::unique_lock lock(mutex);
      work_ready.wait(lock, [&] { return stop.load() || (job = FirstWaiting(true)) != nullptr; });
      if (stop.load()) return;
      job->state = JobState::kTaken;
    }
    PackAside(*job, *work, true);
  }
}

void PackAhead::State::PackAside(Job& job, PackWork& work, bool helper) {
  KeptOutput out(*this, job, helper);
  Outcome outcome = Outcome::kOk;
  ProgramExit failure{0, {}};
  std::optional<FileIdentity> identity;
  try {
    try {
      identity = PackOpenedFile(job.source, job.path, out, kHelperStreamBound, work);
    } catch (const ProgramExit& e) {
      // The intermediate stream has less memory here than in turn: its failures, and
      // the archive's limit, are left to packing in turn.
      if (e.status == StatusOf(ExitReason::kCannotWrite)) throw Abandoned{};  // kArchiveTooLarge too
      outcome = Outcome::kFailed;
      failure = e;
    }
    out.Finish();
  } catch (...) {
    outcome = Outcome::kRedo;
  }
  const std::lock_guard lock(mutex);
  job.outcome = outcome;
  job.failure = std::move(failure);
  job.identity = identity;
  job.state = JobState::kDone;
  changed.notify_all();
}

std::optional<FileIdentity> PackAhead::State::Write(Job& job) {
  HostFile& archive = program.new_archive_file;
  if (!job.source.IsOpen()) return PackFile(program.host, archive, job.path, kPackMemoryBound, MainWork());
  std::unique_lock lock(mutex);
  if (job.state == JobState::kWaiting) {
    job.state = JobState::kTaken;  // nobody took it up: packed here, straight into the archive
    lock.unlock();
    ArchiveOutput out(archive);
    return PackOpenedFile(job.source, job.path, out, kPackMemoryBound, MainWork());
  }
  job.current = true;
  changed.notify_all();
  Replay replay(archive);
  bool stands = true;
  std::vector<std::uint8_t> read_back;
  for (;;) {
    if (!job.pieces.empty()) {
      Piece piece = std::move(job.pieces.front());
      job.pieces.pop_front();
      if (piece.offset < 0) {
        job.memory -= piece.length;
        memory -= piece.length;
        changed.notify_all();
      }
      lock.unlock();
      if (stands) {
        if (piece.offset >= 0) {
          read_back.resize(piece.length);
          if (job.spill.ReadFullAt(read_back, piece.offset) != static_cast<std::int64_t>(piece.length)) {
            stands = false;  // what cannot be read back is packed again
          } else {
            piece.bytes.swap(read_back);
          }
        }
        if (stands) stands = replay.Events(piece.bytes);
        if (piece.offset >= 0) piece.bytes.swap(read_back);
      }
      lock.lock();
      continue;
    }
    if (job.state == JobState::kDone) break;
    if (Job* other = FirstWaiting(false)) {
      // Rather than wait, this thread packs a file further on too.
      other->state = JobState::kTaken;
      lock.unlock();
      PackAside(*other, MainWork(), false);
      lock.lock();
      continue;
    }
    changed.wait(lock);
  }
  lock.unlock();
  if (stands) replay.End();
  if (stands && job.outcome == Outcome::kOk) return job.identity;
  if (stands && job.outcome == Outcome::kFailed) throw job.failure;

  // Packed again in turn, from where the record started; what the console showed of it
  // already is not shown twice.
  if (replay.base() >= 0 && (!archive.Seek(replay.base()) || !archive.Truncate())) ArchiveWriteFailed();
  if (!job.source.Seek(0)) {
    job.source = OpenForReading(program.host, job.path);
    if (!job.source.IsOpen()) {
      ExplainFailure(program.host, job.path);
      FatalError(ExitReason::kSourceNotFound, job.path);
    }
  }
  ShownOutput out(archive, replay.shown());
  return PackOpenedFile(job.source, job.path, out, kPackMemoryBound, MainWork());
}

PackAhead::PackAhead(Program& program, int helpers) : state_(std::make_unique<State>(program)) {
  if (helpers < 0) helpers = std::min<int>(kMostHelpers, static_cast<int>(UsableCores()) - 1);
  for (int i = 0; i < helpers; ++i) {
    auto thread = std::make_unique<HelperThread>();
    State* state = state_.get();
    if (!thread->Start([state] { state->HelperLoop(); })) break;
    state_->helpers.push_back(std::move(thread));
  }
  // Two files ahead for every helper keep them busy while the loop writes.
  state_->window = state_->helpers.empty() ? 0 : 2 * state_->helpers.size() + 1;
}

PackAhead::~PackAhead() {
  {
    const std::lock_guard lock(state_->mutex);
    state_->stop.store(true);
    state_->work_ready.notify_all();
    state_->changed.notify_all();
  }
  state_->helpers.clear();  // joins
}

std::optional<FileIdentity> PackAhead::Pack(const std::string& path) {
  State& s = *state_;
  if (s.helpers.empty()) return PackFile(s.program.host, s.program.new_archive_file, path, kPackMemoryBound, s.MainWork());
  s.OpenAhead();
  if (s.jobs.empty() || s.jobs.front()->path != path) {
    // Never so while the walk ahead follows the list; should it not, files are packed
    // in turn.
    return PackFile(s.program.host, s.program.new_archive_file, path, kPackMemoryBound, s.MainWork());
  }
  Job& job = *s.jobs.front();
  const std::optional<FileIdentity> identity = s.Write(job);
  {
    // The job is done with (a helper may still hold it only when the write failed).
    const std::lock_guard lock(s.mutex);
    s.jobs.pop_front();
  }
  s.OpenAhead();
  return identity;
}

}  // namespace mekzo
