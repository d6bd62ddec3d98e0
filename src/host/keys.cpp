// Reading the user's answers. Both readers take bytes straight from descriptor 0, one
// at a time, so neither holds back input that the other should see.
#include <cerrno>
#include <termios.h>
#include <unistd.h>

#include "base/cp866.h"
#include "host/console_state.h"
#include "host/host.h"
#include "host/signals.h"

namespace mekzo {
namespace {

// -1 at the end of input or on an error.
int ReadByte() {
  unsigned char byte = 0;
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

// A key from the terminal: one character, which UTF-8 may spread over several bytes;
// it comes back as its code page 866 byte, '?' when it has none.
int ReadTerminalKey() {
  const int first = ReadByte();
  if (first < 0xC0 || first > 0xF7) return first;
  const int extra = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : 1;
  std::string utf8(1, static_cast<char>(first));
  for (int i = 0; i < extra; ++i) {
    const int next = ReadByte();
    if (next < 0) break;
    utf8 += static_cast<char>(next);
  }
  const std::string cp866 = Utf8ToCp866Lossy(utf8, '?');
  return cp866.empty() ? '?' : static_cast<unsigned char>(cp866[0]);
}

// A key from a pipe or a file: one line, of which the first character counts, so that
// `yes |` answers every question and each line answers one.
int ReadLineKey() {
  std::string line;
  int c = ReadByte();
  if (c < 0) return -1;
  for (; c >= 0 && c != '\n'; c = ReadByte()) {
    if (line.size() < 4) line += static_cast<char>(c);  // the first character, in UTF-8
  }
  if (line.empty() || line[0] == '\r') return '\n';
  const std::string cp866 = Utf8ToCp866Lossy(line, '?');
  return cp866.empty() ? '?' : static_cast<unsigned char>(cp866[0]);
}

}  // namespace

int ReadKeyNoEcho() {
  ConsoleFlush();
  struct termios terminal {};
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &terminal) != 0) return ReadLineKey();

  // A signal that ends the program while the terminal is raw gives it back first.
  host_detail::HoldTerminal(terminal);
  const struct termios saved = terminal;
  // No echo, no line editing; Ctrl-C still interrupts, as Ctrl-Break did.
  terminal.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  terminal.c_cc[VMIN] = 1;
  terminal.c_cc[VTIME] = 0;
  // Keys typed before the question was asked do not answer it ("y" and Enter would
  // otherwise answer this question and the next). They go before the terminal turns
  // raw: a key typed once it is raw answers.
  tcflush(STDIN_FILENO, TCIFLUSH);
  const int key = tcsetattr(STDIN_FILENO, TCSANOW, &terminal) == 0 ? ReadTerminalKey() : ReadByte();
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  host_detail::ReleaseTerminal();
  return key;
}

std::string ReadAnswerLine() {
  ConsoleFlush();
  // A line longer than any answer is kept in part; the rest of it is read and dropped.
  constexpr std::size_t kLongest = 255;
  std::string line;
  int c = ReadByte();
  for (; c >= 0 && c != '\n'; c = ReadByte()) {
    if (line.size() < kLongest) line += static_cast<char>(c);
  }
  // The terminal's echo of the answer ended the question's line.
  if (c == '\n' && isatty(STDIN_FILENO)) host_detail::LineEndedByEcho();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return Utf8ToCp866Lossy(line, '?');
}

}  // namespace mekzo
