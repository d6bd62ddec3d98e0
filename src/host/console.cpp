#include <cstdio>

#include "base/cp866.h"
#include "host/host.h"

namespace mekzo {

void ConsoleWrite(std::string_view cp866_text) {
  const std::string utf8 = Cp866ToUtf8(cp866_text);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
}

void ConsoleFlush() { std::fflush(stdout); }

void ConsoleError(std::string_view utf8_text) {
  // Standard output first, so that where both go to one place the lines keep their order.
  std::fflush(stdout);
  std::fprintf(stderr, "mekzo: %.*s\n", static_cast<int>(utf8_text.size()), utf8_text.data());
}

}  // namespace mekzo
