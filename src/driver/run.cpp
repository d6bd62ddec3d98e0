#include "driver/run.h"

#include <new>

#include "base/cp866.h"
#include "base/fatal.h"
#include "host/host.h"

namespace mekzo {

int RunProgram(int argc, char** argv) {
  (void)argc;
  (void)argv;
  try {
    ConsoleWrite("\nMekzo v1.2.\n");
    ConsoleFlush();
    return 0;
  } catch (const ProgramExit& exit) {
    if (!exit.message.empty()) ConsoleWrite(exit.message + "\n");
    ConsoleFlush();
    return exit.status;
  } catch (const std::bad_alloc&) {
    ConsoleWrite("Not enough memory\n");
    ConsoleFlush();
    return 100;
  }
}

}  // namespace mekzo
