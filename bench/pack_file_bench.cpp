// Packs files into a new archive with PackFile, as the adding loop does, one record after
// another: pack_file_bench ARCHIVE FILE... The console line of every file goes to stdout.
#include <cstdio>
#include <string>

#include "base/fatal.h"
#include "host/host.h"
#include "pack/pack_file.h"

int main(int argc, char** argv) {
  using namespace mekzo;
  if (argc < 3) {
    std::fprintf(stderr, "usage: pack_file_bench ARCHIVE FILE...\n");
    return 2;
  }
  try {
    HostState host;
    HostFile archive = CreateOrTruncate(host, DosPathFromHost(argv[1]));
    if (!archive.IsOpen()) FatalError(7);
    for (int i = 2; i < argc; ++i) PackFile(host, archive, DosPathFromHost(argv[i]));
    if (!archive.Close()) FatalError(3);
    ConsoleWrite("\n");
    ConsoleFlush();
    return 0;
  } catch (const ProgramExit& e) {
    ConsoleWrite("\n" + e.message + "\n");
    ConsoleFlush();
    return e.status;
  } catch (const std::bad_alloc&) {
    ConsoleWrite("Not enough memory\n");
    ConsoleFlush();
    return 100;
  }
}
