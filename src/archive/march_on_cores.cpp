#include "archive/march_on_cores.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "pack/guided_march.h"
#include "pack/segment_parse.h"

namespace mekzo {
namespace {

// Each helper's stretch parses need about 2.5 MiB at most (the stretch with its history
// and overlap, and its token words), and two more stretches are held: with at most four
// helpers and one file at a time, the pass stays under 16 MiB beside packing's own.
constexpr int kMostHelpers = 4;
constexpr unsigned kLongestMatch = 6 + 254;
// A stretch parse reads the bytes up to the end of a longest match behind its last token.
constexpr std::size_t kReadBehind = kLongestMatch + 256;

struct Slot {
  std::size_t stretch = 0;
  // Taken without setting it: only what a stretch fills is ever touched.
  std::unique_ptr<std::uint8_t[]> data;  // the file from `from` on
  std::uint64_t from = 0;
  std::size_t held = 0;   // bytes of the file in data
  std::size_t start = 0;  // index of the stretch's first byte
  std::size_t stop = 0;   // its tokens start before this index
  bool done = false;      // the parse is made, or none is to be made (under the mutex)
  bool parsed = false;
  std::unique_ptr<std::uint32_t[]> words;
  SegmentParse parse;
  SegmentCursor cursor;
};

class Marcher {
 public:
  Marcher(HostFile& file, std::span<const std::uint8_t> sample, std::uint64_t size, unsigned min_match,
          const MarchCores& cores)
      : file_(file), sample_(sample), size_(size), min_match_(min_match), stretch_(cores.stretch),
        overlap_(cores.overlap) {}

  ~Marcher() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    work_ready_.notify_all();
    helpers_.clear();  // joins
  }

  Marcher(const Marcher&) = delete;
  Marcher& operator=(const Marcher&) = delete;

  // Starts up to `count` helpers; false when none can be had.
  bool StartHelpers(int count) {
    for (int i = 0; i < count; ++i) {
      auto work = std::make_unique<SegmentWork>();
      auto thread = std::make_unique<HelperThread>();
      SegmentWork* const w = work.get();
      if (!thread->Start([this, w] { HelperLoop(*w); })) break;
      works_.push_back(std::move(work));
      helpers_.push_back(std::move(thread));
    }
    return !helpers_.empty();
  }

  // Takes the memory and reads the first stretches.
  void Begin() {
    const std::size_t slots = std::min(helpers_.size() + 2, Count());
    slots_.resize(std::max<std::size_t>(slots, 2));
    for (Slot& s : slots_) {
      s.data.reset(new std::uint8_t[kMaxDistance + stretch_ + overlap_ + kReadBehind + kDataPadding]);
      s.words.reset(new std::uint32_t[SegmentWordsFor(stretch_ + overlap_, min_match_)]);
    }
    for (std::size_t i = 0; i < slots; ++i) Fill(i);
  }

  // The stretches, for StretchGuide.
  std::size_t Count() const { return static_cast<std::size_t>((size_ + stretch_ - 1) / stretch_); }
  std::uint64_t Start(std::size_t i) const { return std::uint64_t{i} * stretch_; }
  SegmentCursor& Cursor(std::size_t i) {
    Slot& s = slots_[i % slots_.size()];
    {
      std::unique_lock lock(mutex_);
      parse_done_.wait(lock, [&s] { return s.done; });
    }
    if (s.parsed) {
      s.cursor = SegmentCursor(s.words.get(), s.parse.words, Start(i), s.parse.end, min_match_);
    } else {
      s.cursor = SegmentCursor(nullptr, 0, Start(i), Start(i), min_match_);
    }
    return s.cursor;
  }
  void Release(std::size_t i) {
    if (i + slots_.size() < Count()) Fill(i + slots_.size());
  }

  // The file in order, for MarchGuided: from the stretches held, or, from where reading
  // them failed on, from the file as PackFile reads it.
  std::int64_t Read(std::span<std::uint8_t> buffer) {
    if (!direct_) {
      const std::size_t i = static_cast<std::size_t>(at_ / stretch_);
      const Slot& s = slots_[i % slots_.size()];
      if (at_ == size_) return 0;
      if (s.stretch == i && at_ < s.from + s.held) {
        const std::uint64_t upto = std::min<std::uint64_t>(s.from + s.held, Start(i + 1));
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), upto - at_));
        std::memcpy(buffer.data(), s.data.get() + (at_ - s.from), n);
        at_ += n;
        return static_cast<std::int64_t>(n);
      }
      // Not held (reading failed here, or a stretch shorter than the window's reach ahead
      // was asked for): nothing more is read into the slots, whose reads would move the
      // file's position.
      direct_ = true;
      failed_ = true;
    }
    if (at_ < sample_.size()) {
      const std::size_t n = std::min(buffer.size(), sample_.size() - static_cast<std::size_t>(at_));
      std::memcpy(buffer.data(), sample_.data() + at_, n);
      at_ += n;
      return static_cast<std::int64_t>(n);
    }
    if (!positioned_) {
      positioned_ = true;
      if (!file_.Seek(static_cast<std::int64_t>(at_))) return -1;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size_ - at_));
    if (want == 0) return 0;
    const std::int64_t n = file_.ReadFull(buffer.first(want));
    if (n > 0) at_ += static_cast<std::uint64_t>(n);
    return n;
  }

 private:
  // Reads stretch i into its slot and hands it to the helpers. The bytes it shares with
  // the stretch before are taken from that one's slot; the file is read once, in order.
  void Fill(std::size_t i) {
    Slot& s = slots_[i % slots_.size()];
    const std::uint64_t start = Start(i);
    const std::uint64_t stop = start + stretch_ >= size_ ? size_ : std::min(size_, start + stretch_ + overlap_);
    const std::uint64_t to = std::min(size_, stop + kReadBehind);
    s.stretch = i;
    s.from = start - std::min<std::uint64_t>(start, kMaxDistance);
    s.start = static_cast<std::size_t>(start - s.from);
    s.stop = static_cast<std::size_t>(stop - s.from);
    s.parsed = false;
    std::uint8_t* const data = s.data.get();
    // Once a read has failed or the file has ended early, nothing more is held: the pass
    // reads the rest itself.
    std::size_t held = 0;
    if (!failed_ && read_ > s.from) {
      const Slot& before = slots_[(i - 1) % slots_.size()];
      held = static_cast<std::size_t>(read_ - s.from);
      std::memcpy(data, before.data.get() + (s.from - before.from), held);
    }
    while (!failed_ && read_ < to) {
      std::uint8_t* const at = data + held;
      std::size_t n = static_cast<std::size_t>(to - read_);
      if (read_ < sample_.size()) {
        n = std::min<std::size_t>(n, sample_.size() - static_cast<std::size_t>(read_));
        std::memcpy(at, sample_.data() + read_, n);
      } else {
        const std::int64_t got = file_.ReadFull(std::span<std::uint8_t>(at, n));
        // A failed read leaves unknown what it read.
        const std::size_t kept = got < 0 ? 0 : static_cast<std::size_t>(got);
        if (kept < n) failed_ = true;
        n = kept;
      }
      held += n;
      read_ += n;
    }
    s.held = held;
    const bool complete = !failed_;
    std::memset(data + s.held, 0, kDataPadding);
    {
      std::lock_guard lock(mutex_);
      s.done = !complete;
      if (complete) queue_[queued_++ % queue_.size()] = i % slots_.size();
    }
    if (complete) work_ready_.notify_one();
  }

  void HelperLoop(SegmentWork& work) {
    for (;;) {
      Slot* s;
      {
        std::unique_lock lock(mutex_);
        work_ready_.wait(lock, [this] { return stop_ || taken_ != queued_; });
        if (stop_) return;
        s = &slots_[queue_[taken_++ % queue_.size()]];
      }
      const SegmentInput in{s->data.get(), s->held, s->from, size_, s->start, s->stop};
      const SegmentParse parse = ParseSegment(work, in, min_match_, s->words.get());
      {
        std::lock_guard lock(mutex_);
        s->parse = parse;
        s->parsed = true;
        s->done = true;
      }
      parse_done_.notify_all();
    }
  }

  HostFile& file_;
  std::span<const std::uint8_t> sample_;
  std::uint64_t size_;
  unsigned min_match_;
  std::size_t stretch_;
  std::size_t overlap_;
  std::vector<Slot> slots_;
  std::uint64_t read_ = 0;  // the file's bytes taken into the slots
  bool failed_ = false;     // a read of the file failed or ended early at read_
  std::uint64_t at_ = 0;    // the next byte for the pass
  bool direct_ = false;
  bool positioned_ = false;  // the file stands at at_ for the pass's own reads

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable parse_done_;
  std::array<std::size_t, kMostHelpers + 2> queue_{};  // slots waiting for a helper
  std::size_t queued_ = 0;
  std::size_t taken_ = 0;
  bool stop_ = false;
  std::vector<std::unique_ptr<SegmentWork>> works_;
  std::vector<std::unique_ptr<HelperThread>> helpers_;
};

// The guide and the source of the pass are the marcher itself.
struct Sink {
  const std::function<bool(std::span<const std::uint8_t>)>* write;
  bool Write(std::span<const std::uint8_t> bytes) { return (*write)(bytes); }
};

// Takes the flag of the packers that share the cores, if there is one, for as long as it lives.
class HelpersTaken {
 public:
  explicit HelpersTaken(std::atomic<bool>* in_use) : in_use_(in_use), taken_(!in_use || !in_use->exchange(true)) {}
  ~HelpersTaken() {
    if (in_use_ && taken_) in_use_->store(false);
  }
  HelpersTaken(const HelpersTaken&) = delete;
  HelpersTaken& operator=(const HelpersTaken&) = delete;
  bool taken() const { return taken_; }

 private:
  std::atomic<bool>* in_use_;
  bool taken_;
};

}  // namespace

std::optional<MarchResult> MarchOnCores(FirstPassWork& work, HostFile& source, std::span<const std::uint8_t> sample,
                                        std::uint64_t size, std::uint8_t escape, unsigned min_match,
                                        const std::function<bool(std::span<const std::uint8_t>)>& write,
                                        const MarchCores& cores) {
  if (size < cores.smallest_file || size <= sample.size()) return std::nullopt;
  int helpers = cores.helpers;
  if (helpers < 0) helpers = std::min<int>(kMostHelpers, static_cast<int>(UsableCores()) - 1);
  helpers = std::min(helpers, kMostHelpers);
  if (helpers <= 0) return std::nullopt;
  const HelpersTaken taken(cores.in_use);
  if (!taken.taken()) return std::nullopt;
  auto marcher = std::make_unique<Marcher>(source, sample, size, min_match, cores);
  if (!marcher->StartHelpers(helpers)) return std::nullopt;
  marcher->Begin();
  StretchGuide<Marcher> guide(*marcher);
  Sink sink{&write};
  return MarchGuided(work, *marcher, sink, guide, escape, min_match).march;
}

}  // namespace mekzo
