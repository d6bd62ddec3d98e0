#include <unistd.h>

#include <string>

#include "host/host.h"

namespace mekzo {

std::string OwnExecutablePath() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return DosPathFromHost(path);
    }
    path.resize(path.size() * 2);  // it may have been cut: try again with more room
  }
}

}  // namespace mekzo
