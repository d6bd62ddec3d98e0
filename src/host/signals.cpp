// The ending signals: SIGINT, SIGTERM and SIGHUP end the program as its fatal errors do,
// with the run's own temporary files removed, the terminal restored and the status 128
// plus the signal's number. The old archive is never among the temporaries. A file-size
// limit makes writes fail with EFBIG instead of ending the program.
#include "host/signals.h"

#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits.h>

#include "base/exit_status.h"
#include "host/host.h"
#include "host/system_calls.h"

namespace mekzo::host_detail {
namespace {

// SIGQUIT too: Ctrl-\\ at the question must not leave the terminal raw.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A run has at most the new archive and the unpacker's temporary at once; the rest is room.
struct Slot {
  volatile sig_atomic_t used = 0;
  char path[PATH_MAX] = {};
};
Slot slots[8];

struct termios saved_terminal;
volatile sig_atomic_t terminal_held = 0;

// The EndingSignalsHeld alive, on every thread, and the first ending signal that came
// while one was: both are read and written by the handler, so both are lock-free.
std::atomic<int> holders{0};
std::atomic<int> waiting_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

[[noreturn]] void EndBySignal(int signal_number) {
  for (Slot& slot : slots) {
    if (slot.used != 0) unlink(slot.path);
  }
  if (terminal_held != 0) tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  _exit(StatusOf(ExitReason::kSignal) + signal_number);
}

void OnEndingSignal(int signal_number) {
  if (holders.load() != 0) {
    int none = 0;
    waiting_signal.compare_exchange_strong(none, signal_number);
    return;  // the last holder ends the program
  }
  EndBySignal(signal_number);
}

sigset_t EndingSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kEndingSignals) sigaddset(&set, s);
  return set;
}

void InstallHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  // The handler returns only for a signal that waits for a holder; the call it came
  // into goes on.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  // The handler runs once: the other ending signals wait while it works.
  for (const int s : kEndingSignals) sigaddset(&action.sa_mask, s);
  for (const int s : kEndingSignals) {
    struct sigaction old {};
    sigaction(s, nullptr, &old);
    // A signal the program was told to ignore (nohup) stays ignored.
    if (old.sa_handler != SIG_IGN) sigaction(s, &action, nullptr);
  }
}

}  // namespace

EndingSignalsHeld::EndingSignalsHeld() { holders.fetch_add(1); }

EndingSignalsHeld::~EndingSignalsHeld() {
  if (holders.fetch_sub(1) != 1 || waiting_signal.load() == 0) return;
  // No other ending signal may start the clean-up a second time while this one runs it.
  const sigset_t set = EndingSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  EndBySignal(waiting_signal.load());
}

bool EndingSignalsWait() { return holders.load() != 0; }

EndingSignalsBlocked::EndingSignalsBlocked() {
  static_assert(sizeof saved_ >= sizeof(sigset_t));
  const sigset_t set = EndingSet();
  pthread_sigmask(SIG_BLOCK, &set, reinterpret_cast<sigset_t*>(saved_));
}

EndingSignalsBlocked::~EndingSignalsBlocked() {
  pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(saved_), nullptr);
}

int EnterTemporary(const std::string& host_path) {
  if (host_path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < static_cast<int>(std::size(slots)); ++i) {
    if (slots[i].used != 0) continue;
    std::memcpy(slots[i].path, host_path.c_str(), host_path.size() + 1);
    slots[i].used = 1;
    return i;
  }
  return -1;
}

void LeaveSlot(int slot) {
  if (slot >= 0) slots[slot].used = 0;
}

void LeaveTemporary(const std::string& host_path) {
  for (Slot& slot : slots) {
    if (slot.used != 0 && host_path == slot.path) slot.used = 0;
  }
}

bool RemoveLeftTemporaries() {
  const EndingSignalsHeld held;
  bool all_gone = true;
  for (Slot& slot : slots) {
    if (slot.used == 0) continue;
    if (SysUnlink(slot.path) == 0 || errno == ENOENT) {
      slot.used = 0;
    } else {
      ConsoleError(std::string(slot.path) + ": " + std::strerror(errno));
      all_gone = false;
    }
  }
  return all_gone;
}

void HoldTerminal(const struct termios& saved) {
  InstallHandlers();
  saved_terminal = saved;
  terminal_held = 1;
}

void ReleaseTerminal() { terminal_held = 0; }

}  // namespace mekzo::host_detail

namespace mekzo {

void PrepareSignals() {
  host_detail::InstallHandlers();
  // Past a file-size limit a write fails with EFBIG and the program says it cannot write.
  signal(SIGXFSZ, SIG_IGN);
}

bool EndRun() { return host_detail::RemoveLeftTemporaries(); }

}  // namespace mekzo
