// Writes an extracted file's data on a thread of its own: the decoder fills the next
// buffer while the last one goes to the disk, and on a machine with a second core the
// time of the writes, a large part of extracting, is off the decoder's path.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <span>
#include <thread>

#include "host/host.h"
#include "pack/checksum.h"

namespace mekzo {

// One write at a time: Start hands over a buffer, Wait returns once it is written. The
// buffer, the file and the checksum belong to the writer from Start until Wait returns.
// With a single core there is no thread: Start writes at once.
class BackgroundWriter {
 public:
  BackgroundWriter() = default;
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;
  ~BackgroundWriter();

  // Adds `bytes` to `checksum` and writes them to `file`, in the background.
  void Start(HostFile& file, Checksum32& checksum, std::span<const std::uint8_t> bytes);
  // Waits for the write started last; false when it failed (told once). True when none
  // was started since the last Wait.
  bool Wait();

 private:
  void Run();
  void Work();
  // Returns once `ready()` holds: first looking again and again for a while, then asleep
  // until Notify.
  template <class Ready>
  void Await(Ready ready);
  void Notify();

  std::thread thread_;
  bool started_ = false;  // the thread was tried for
  // The job's fields belong to the thread while busy_ is set, to the caller otherwise.
  std::atomic<bool> busy_{false};
  std::atomic<bool> stop_{false};
  std::atomic<int> sleepers_{0};
  std::mutex mutex_;  // for sleeping only
  std::condition_variable wake_;
  HostFile* file_ = nullptr;
  Checksum32* checksum_ = nullptr;
  std::span<const std::uint8_t> bytes_;
  bool ok_ = true;
};

}  // namespace mekzo
