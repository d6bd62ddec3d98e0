#include "unpack/background_writer.h"

#include <chrono>

namespace mekzo {
namespace {

// How long either side looks for the other before it sleeps. A sleeping core can take
// long to wake, and a woken thread tends to be moved to the core of the one that woke
// it, where the two no longer run side by side: while a file is extracted neither side
// waits longer than the decoder needs for a buffer, well under this, so neither sleeps.
constexpr auto kAwakeTime = std::chrono::milliseconds(2);

}  // namespace

BackgroundWriter::~BackgroundWriter() {
  if (!thread_.joinable()) return;
  Await([this] { return !busy_.load(); });
  stop_.store(true);
  Notify();
  thread_.join();
}

template <class Ready>
void BackgroundWriter::Await(Ready ready) {
  if (ready()) return;
  const auto until = std::chrono::steady_clock::now() + kAwakeTime;
  do {
    for (int i = 0; i < 16; ++i) {
      std::this_thread::yield();
      if (ready()) return;
    }
  } while (std::chrono::steady_clock::now() < until);
  // Counted as a sleeper before the last look, so a Notify after that look finds it.
  std::unique_lock lock(mutex_);
  sleepers_.fetch_add(1);
  wake_.wait(lock, ready);
  sleepers_.fetch_sub(1);
}

void BackgroundWriter::Notify() {
  if (sleepers_.load() == 0) return;
  std::lock_guard lock(mutex_);
  wake_.notify_all();
}

void BackgroundWriter::Start(HostFile& file, Checksum32& checksum, std::span<const std::uint8_t> bytes) {
  file_ = &file;
  checksum_ = &checksum;
  bytes_ = bytes;
  busy_.store(true);
  if (!started_) {
    started_ = true;
    StartThreadBeside(thread_, [this] { Run(); });
  }
  if (thread_.joinable()) {
    Notify();
  } else {
    Work();
  }
}

bool BackgroundWriter::Wait() {
  Await([this] { return !busy_.load(); });
  const bool ok = ok_;
  ok_ = true;  // the result is told once
  return ok;
}

void BackgroundWriter::Work() {
  AddToChecksum(*checksum_, bytes_);
  ok_ = file_->Write(bytes_);
  busy_.store(false);
}

void BackgroundWriter::Run() {
  for (;;) {
    Await([this] { return busy_.load() || stop_.load(); });
    if (!busy_.load()) return;
    Work();
    Notify();
  }
}

}  // namespace mekzo
