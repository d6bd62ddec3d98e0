// The line on standard error that says where a system call failed and why.
#include <cstdio>
#include <cstring>

#include "base/cp866.h"
#include "host/host.h"
#include "host/system_calls.h"

namespace mekzo {

void ReportSystemError(HostState& host, std::string_view dos_path) {
  const int error = host_detail::last_error;
  const std::optional<std::string> path = HostPathOf(host, dos_path);
  const std::string line = "mekzo: " + (path ? *path : Cp866ToUtf8(dos_path)) + ": " +
                           (error != 0 ? std::strerror(error) : "Input/output error") + "\n";
  ConsoleFlush();  // what the program printed before comes first
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace mekzo
