// How the program stops: every layer throws ProgramExit; main prints its line and exits.
#pragma once

#include <string>
#include <string_view>

namespace mekzo {

// Ends the run. `message` is code page 866 text printed as one line; empty prints nothing.
struct ProgramExit {
  int status;
  std::string message;
};

// The message of a fatal error code 1..10; `detail` is the archive name, the archive
// directory or the own executable's path for the codes that name one (6, 8, 9, 10).
std::string FatalMessage(int code, std::string_view detail = {});

// Error N of the archiver: prints its message and ends the program with status N.
// A code outside 1..10 ends the program with that status and prints nothing.
[[noreturn]] void FatalError(int code, std::string_view detail = {});

// Ends the program with `status` after printing `cp866_message` as one line.
[[noreturn]] void ExitProgram(int status, std::string cp866_message);

// The status of a run in which some files failed and the others were done.
inline constexpr int kSomeFilesFailed = 11;

// Ends the program when an archive would grow past what its 32-bit positions can hold.
[[noreturn]] void ArchiveTooLarge();

}  // namespace mekzo
