#include "driver/run.h"

#include <new>
#include <string>
#include <vector>

#include "archive/program.h"
#include "archive/replace_archive.h"
#include "base/fatal.h"
#include "driver/command_line.h"
#include "driver/dispatch.h"
#include "driver/usage.h"
#include "host/host.h"

namespace mekzo {

int RunProgram(int argc, char** argv) {
  PrepareSignals();
  Program program;
  int status = StatusOf(ExitReason::kSuccess);
  try {
    ConsoleWrite(BannerText());
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    ParseCommandLine(arguments, program.command_line, [&program](std::string_view dos_path) {
      return IsDirectory(program.host, dos_path);
    });
    Dispatch(program);
    if (program.files_failed != 0) status = StatusOf(ExitReason::kSomeFilesFailed);
  } catch (const ProgramExit& exit) {
    if (!exit.message.empty()) ConsoleWrite(exit.message + "\n");
    status = exit.status;
  } catch (const std::bad_alloc&) {
    ConsoleWrite(ExitMessage(ExitReason::kNotEnoughMemory) + "\n");
    status = StatusOf(ExitReason::kNotEnoughMemory);
  }
  // A new archive that did not replace the old one is incomplete: it goes, and the old
  // archive stays as it was.
  DiscardNewArchive(program);
  // A temporary that could not be removed is a failure of the run, though its work is done.
  if (!EndRun() && status == StatusOf(ExitReason::kSuccess)) status = StatusOf(ExitReason::kSomeFilesFailed);
  ConsoleEnd();
  return status;
}

}  // namespace mekzo
