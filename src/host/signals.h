// What a signal that ends the program must undo, kept where its handler can reach it
// without allocating or locking: a fixed table of the run's own temporary files, and the
// terminal's settings while a key is read in raw mode.
#pragma once

#include <string>

struct termios;

namespace mekzo::host_detail {

// Holds an ending signal off for its lifetime, on every thread: a temporary file is made
// and entered, or renamed and left, in one step as far as the handler can tell. A signal
// that comes meanwhile is noted and ends the program as the last such holder goes. A
// holder costs no system call: extracting ten thousand files makes twenty thousand.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
};

// Whether an EndingSignalsHeld is alive on some thread: an ending signal now waits for it.
bool EndingSignalsWait();

// Blocks the ending signals on the calling thread for its lifetime, so that a thread it
// starts never takes one: the program's own thread does.
class EndingSignalsBlocked {
 public:
  EndingSignalsBlocked();
  ~EndingSignalsBlocked();
  EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
  EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

 private:
  unsigned long long saved_[16];  // the thread's signal mask before (a sigset_t)
};

// Enters a host path that is about to be created, before it exists; returns its slot, -1
// when the table is full. Called with the signals held.
int EnterTemporary(const std::string& host_path);
// The file of the slot was never made (the name was taken). Called with the signals held.
void LeaveSlot(int slot);
// The path is renamed or removed, or was never made: a signal no longer removes it.
// Does nothing for a path that is not in the table. Called with the signals held.
void LeaveTemporary(const std::string& host_path);
// Removes every temporary still in the table: the end of a run whose removal of one
// failed once tries again. Each that cannot be removed is named on standard error;
// false when there was one.
bool RemoveLeftTemporaries();

// The terminal's settings to put back should a signal end the program while a key is read.
void HoldTerminal(const struct termios& saved);
void ReleaseTerminal();

}  // namespace mekzo::host_detail
