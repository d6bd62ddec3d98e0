#include "archive/decode_ahead.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "archive/spin_wait.h"
#include "format/checksum.h"
#include "format/file_record.h"
#include "unpack/decode_area.h"
#include "unpack/decode_record.h"
#include "unpack/record_head.h"

namespace mekzo {
namespace {

// Decoded records waiting to be written, or being decoded: at most this many at once.
constexpr std::size_t kSlotCount = 6;

// A block is cut short only by a copy that would not fit, and copies are far shorter
// than half a block: this is room for the ends of every block of a record.
constexpr std::size_t kMaxBlocks = kDecodeAheadLimit / (OutputWindow::kBlock / 2) + 2;

// A slot's buffer is taken once at the largest size; its pages are given as far as a
// record has needed them, in one call each time it needs more.
struct Slot {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t populated = 0;
  std::array<std::uint32_t, kMaxBlocks> ends;
  std::size_t blocks = 0;
  Checksum32 checksum;
  DecodedRecord record;
  bool in_use = false;
};

// Keeps every flushed block, one after the other, and sums it while it is at hand.
// Refuses more than a slot holds, and stops when the decoding ahead is called off.
struct MemorySink {
  Slot* slot;
  std::size_t size = 0;
  const std::atomic<bool>* stopping;
  bool Write(std::span<const std::uint8_t> block) {
    if (stopping->load(std::memory_order_relaxed)) return false;
    if (block.size() > kDecodeAheadLimit - size || slot->blocks == slot->ends.size()) return false;
    std::memcpy(slot->bytes.get() + size, block.data(), block.size());
    AddToChecksum(slot->checksum, block);
    size += block.size();
    slot->ends[slot->blocks++] = static_cast<std::uint32_t>(size);
    return true;
  }
};

// Decodes the record at `position` into `slot`; false for a record that is not decoded
// ahead, whatever the reason.
bool DecodeRecord(const HostFile& archive, std::int64_t position, DecodeArea& area, Slot& slot,
                  const std::atomic<bool>& stopping) {
  std::array<std::uint8_t, kFileRecordHeaderSize> header_bytes;
  if (archive.ReadFullAt(header_bytes, position) != static_cast<std::int64_t>(header_bytes.size())) return false;
  const FileRecord header = DecodeFileRecord(header_bytes);
  if (HeaderFault(header) || static_cast<std::uint32_t>(header.initial_size) > kDecodeAheadLimit) return false;
  const auto size = static_cast<std::uint32_t>(header.initial_size);
  const std::int64_t data_length = DataLength(header);
  if (data_length < 0) return false;

  if (!slot.bytes) {
    slot.bytes.reset(new (std::nothrow) std::uint8_t[kDecodeAheadLimit]);
    if (!slot.bytes) return false;
  }
  if (slot.populated < size) {
    PopulatePages(slot.bytes.get() + slot.populated, size - slot.populated);
    slot.populated = size;
  }
  slot.checksum = Checksum32{};
  slot.blocks = 0;

  MemorySink sink{&slot, 0, &stopping};
  bool read_failed = false;
  if (DecodeRecordData(archive, position + DataOffset(header), header, area, sink, read_failed) !=
          DecodeStatus::kOk ||
      sink.size != size) {
    return false;
  }
  slot.record = DecodedRecord{std::span<const std::uint8_t>(slot.bytes.get(), size),
                              std::span<const std::uint32_t>(slot.ends.data(), slot.blocks),
                              FinishChecksum(slot.checksum)};
  return true;
}

// kGone: nothing of the record is kept: it was not decoded ahead, or it was handed out
// or given up.
enum class ItemState : std::uint8_t { kOpen, kBusy, kDone, kGone };

struct Item {
  std::int64_t position;
  ItemState state = ItemState::kOpen;
  int slot = -1;
};

}  // namespace

struct DecodeAhead::State {
  const HostFile* archive;
  DecodeArea* caller_area;
  std::vector<Item> items;
  std::array<Slot, kSlotCount> slots;
  std::unique_ptr<DecodeArea> helper_area;
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;   // the first record nobody has taken up
  std::size_t given_up = 0;  // the records before this one will never be asked for
  int held = -1;          // the slot the caller was given last
  bool stop = false;
  std::atomic<bool> stopping{false};
  HelperThread thread;

  int FreeSlot() const {
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (!slots[i].in_use) return static_cast<int>(i);
    }
    return -1;
  }
  bool CanTakeUp() const { return next < items.size() && FreeSlot() >= 0; }

  // Takes up the next record and decodes it with the lock let go meanwhile.
  void DecodeNext(std::unique_lock<std::mutex>& lock, DecodeArea& area) {
    const std::size_t index = next++;
    const int s = FreeSlot();
    slots[s].in_use = true;
    items[index].state = ItemState::kBusy;
    lock.unlock();
    const bool ok = DecodeRecord(*archive, items[index].position, area, slots[s], stopping);
    lock.lock();
    if (ok && index >= given_up) {
      items[index].state = ItemState::kDone;
      items[index].slot = s;
    } else {
      items[index].state = ItemState::kGone;
      slots[s].in_use = false;
    }
    changed.notify_all();
  }

  // Returns, the lock held, once `ready()` holds; the lock is let go while spinning.
  template <class Ready>
  void Await(std::unique_lock<std::mutex>& lock, Ready ready) {
    if (ready()) return;
    lock.unlock();
    SpinUntil([&] {
      std::lock_guard look(mutex);
      return ready();
    });
    lock.lock();
    changed.wait(lock, ready);
  }

  void RunHelper() {
    std::unique_lock lock(mutex);
    for (;;) {
      Await(lock, [this] { return stop || CanTakeUp(); });
      if (stop) return;
      DecodeNext(lock, *helper_area);
    }
  }
};

DecodeAhead::DecodeAhead(const HostFile& archive, std::vector<std::int64_t> records, DecodeArea& caller_area)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.archive = &archive;
  s.caller_area = &caller_area;
  s.items.reserve(records.size());
  for (const std::int64_t position : records) s.items.push_back(Item{position});
  if (s.items.size() < 2) return;
  s.helper_area.reset(new (std::nothrow) DecodeArea);
  if (!s.helper_area) return;
  if (!s.thread.Start([&s] { s.RunHelper(); })) s.helper_area.reset();
}

DecodeAhead::~DecodeAhead() {
  State& s = *state_;
  if (!s.thread.Started()) return;
  s.stopping.store(true);
  {
    std::lock_guard lock(s.mutex);
    s.stop = true;
  }
  s.changed.notify_all();
  s.thread.Join();
}

bool DecodeAhead::Active() const { return state_->helper_area != nullptr; }

const DecodedRecord* DecodeAhead::Take(std::size_t index) {
  State& s = *state_;
  if (!Active() || index >= s.items.size()) return nullptr;
  std::unique_lock lock(s.mutex);
  // The record handed out last has been written by now, and those before `index` are
  // not wanted any more.
  if (s.held >= 0) s.slots[s.held].in_use = false;
  s.held = -1;
  for (std::size_t i = s.given_up; i < index; ++i) {
    if (s.items[i].state == ItemState::kDone) {
      s.slots[s.items[i].slot].in_use = false;
      s.items[i].state = ItemState::kGone;
    }
  }
  s.given_up = std::max(s.given_up, index);
  s.changed.notify_all();
  for (;;) {
    if (index >= s.next) {
      // Nobody took it up: the caller decodes it now, into memory as the helper would,
      // and writes it in one go.
      s.next = index;
      if (s.FreeSlot() < 0) {
        s.next = index + 1;
        return nullptr;
      }
      s.DecodeNext(lock, *s.caller_area);
      continue;
    }
    Item& item = s.items[index];
    if (item.state == ItemState::kDone) {
      s.held = item.slot;
      item.state = ItemState::kGone;
      return &s.slots[s.held].record;
    }
    if (item.state == ItemState::kGone) return nullptr;
    // The helper is at it: rather than wait, the caller decodes a later record.
    if (s.CanTakeUp()) {
      s.DecodeNext(lock, *s.caller_area);
      continue;
    }
    s.Await(lock, [&s, index] { return s.items[index].state != ItemState::kBusy || s.CanTakeUp(); });
  }
}

}  // namespace mekzo
