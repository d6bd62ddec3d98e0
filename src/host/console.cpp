// Standard output and standard error. Output is kept in a buffer of our own and written in
// pieces: on a terminal at a line's end and at least every tenth of a second, so that the
// marks still appear as the work goes; elsewhere (a log, a pipe) at a line's end. The
// spinner shows on a terminal only, so that a log gets the final line alone.
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "base/cp866.h"
#include "host/console_state.h"
#include "host/failure.h"
#include "host/host.h"

namespace mekzo {
namespace {

constexpr std::int64_t kTerminalFlushNanoseconds = 100'000'000;
constexpr std::size_t kMostBuffered = 65536;  // a very long line is written in parts

struct Console {
  std::string buffer;          // UTF-8, not yet written
  std::string pending_errors;  // lines for standard error, written once the line on stdout ends
  std::optional<bool> terminal;
  std::int64_t last_flush = 0;  // monotonic nanoseconds
  bool wrote = false;           // anything reached standard output
  bool line_open = false;       // what reached standard output does not end with a line end
};

Console& TheConsole() {
  static Console console;
  return console;
}

bool IsTerminal(Console& c) {
  if (!c.terminal) c.terminal = isatty(STDOUT_FILENO) == 1;
  return *c.terminal;
}

std::int64_t Now() {
  struct timespec t {};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to say so: the output is lost
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Writes the first `count` bytes of the buffer to standard output.
void WriteOut(Console& c, std::size_t count) {
  if (count == 0) return;
  WriteAll(STDOUT_FILENO, std::string_view(c.buffer).substr(0, count));
  c.wrote = true;
  c.line_open = c.buffer[count - 1] != '\n';
  c.buffer.erase(0, count);
  if (IsTerminal(c)) c.last_flush = Now();  // only a terminal's output is written by the clock
}

void WriteErrors(Console& c) {
  if (c.pending_errors.empty()) return;
  WriteAll(STDERR_FILENO, c.pending_errors);
  c.pending_errors.clear();
}

void Append(Console& c, std::string_view utf8) {
  c.buffer += utf8;
  const std::size_t line_end = c.buffer.rfind('\n');
  if (line_end != std::string::npos) {
    WriteOut(c, line_end + 1);
    // What standard error has to add follows the line that ends here.
    WriteErrors(c);
    if (IsTerminal(c)) WriteOut(c, c.buffer.size());
  } else if (c.buffer.size() >= kMostBuffered ||
             (IsTerminal(c) && Now() - c.last_flush >= kTerminalFlushNanoseconds)) {
    WriteOut(c, c.buffer.size());
  }
}

}  // namespace

void ConsoleWrite(std::string_view cp866_text) { Append(TheConsole(), Cp866ToUtf8(cp866_text)); }

void ConsoleSpinner(char mark) {
  Console& c = TheConsole();
  if (!IsTerminal(c)) return;
  const char bytes[2] = {mark, '\b'};
  Append(c, std::string_view(bytes, 2));
}

void ConsoleFlush() {
  Console& c = TheConsole();
  WriteOut(c, c.buffer.size());
}

void ConsoleEnd() {
  Console& c = TheConsole();
  const bool open = c.buffer.empty() ? c.wrote && c.line_open : c.buffer.back() != '\n';
  if (open) c.buffer += '\n';
  ConsoleFlush();
  WriteErrors(c);
}

bool ConsoleIsTerminal() { return IsTerminal(TheConsole()); }

void SetConsoleTerminal(std::optional<bool> terminal) { TheConsole().terminal = terminal; }

void ConsoleError(std::string_view utf8_text) {
  ConsoleFlush();
  std::string line = "mekzo: ";
  line += utf8_text;
  line += '\n';
  WriteAll(STDERR_FILENO, line);
}

void host_detail::LineEndedByEcho() {
  Console& c = TheConsole();
  if (IsTerminal(c) && c.buffer.empty()) c.line_open = false;
}

void ExplainFailure(HostState& host, std::string_view dos_path) {
  const std::string reason = host_detail::TakeFailure();
  if (reason.empty()) return;
  const std::optional<std::string> host_path = HostPathOf(host, dos_path);
  TheConsole().pending_errors += "mekzo: " + (host_path ? *host_path : Cp866ToUtf8(dos_path)) + ": " + reason + "\n";
}

}  // namespace mekzo
