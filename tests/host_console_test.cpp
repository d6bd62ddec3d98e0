// The answer readers on standard input: a pipe, and a terminal in raw mode.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "base/cp866.h"
#include "host/host.h"

namespace mekzo {
namespace {

// Puts `fd` in place of standard input for one test.
class StdinFrom {
 public:
  explicit StdinFrom(int fd) : saved_(dup(STDIN_FILENO)) { dup2(fd, STDIN_FILENO); }
  ~StdinFrom() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

TEST(HostConsole, KeysAndLinesShareOnePipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string input = "yx\nsecond line\r\n\n" + Cp866ToUtf8(Cp866("нет")) + "\n" + Cp866ToUtf8(Cp866("Да")) +
                            "\nlast";
  ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fds[1]);
  StdinFrom redirect(fds[0]);
  close(fds[0]);
  // From a pipe a key takes a line, of which its first character counts: `yes |` answers
  // every question, and each line one.
  EXPECT_EQ(ReadKeyNoEcho(), 'y');
  EXPECT_EQ(ReadAnswerLine(), "second line");
  EXPECT_EQ(ReadKeyNoEcho(), '\n');  // an empty line
  EXPECT_EQ(ReadKeyNoEcho(), static_cast<unsigned char>(Cp866("н")[0]));
  EXPECT_EQ(ReadAnswerLine(), Cp866("Да"));
  EXPECT_EQ(ReadAnswerLine(), "last");  // a last line without its line end
  EXPECT_EQ(ReadAnswerLine(), "");      // end of input
  EXPECT_EQ(ReadKeyNoEcho(), -1);
}

// What the pipe holds now.
std::string ReadAvailable(int fd) {
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

TEST(HostConsole, OffATerminalWholeLinesAreWrittenAndTheLastOneIsEnded) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(fds[1], STDOUT_FILENO);
  SetConsoleTerminal(false);
  ConsoleWrite("NAME  ");
  ConsoleSpinner('o');
  const std::string open_line = ReadAvailable(fds[0]);
  ConsoleWrite("OK\nNEXT  ");
  const std::string first_line = ReadAvailable(fds[0]);
  ConsoleWrite(".");
  ConsoleEnd();
  const std::string last_line = ReadAvailable(fds[0]);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  SetConsoleTerminal(std::nullopt);
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(open_line, "");  // nothing of a line before its end, and no spinner
  EXPECT_EQ(first_line, "NAME  OK\n");
  EXPECT_EQ(last_line, "NEXT  .\n");
}

// A pseudo-terminal whose slave side is standard input of a child.
struct Pty {
  int master = -1;
  std::string slave_name;
  bool Open() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    slave_name = ptsname(master);
    return true;
  }
  ~Pty() {
    if (master >= 0) close(master);
  }
  // Waits, within a generous bound, until the slave's settings satisfy `ready`.
  template <typename Ready>
  bool WaitFor(Ready ready) const {
    for (int i = 0; i < 20000; ++i) {
      struct termios t {};
      if (tcgetattr(master, &t) == 0 && ready(t)) return true;
      usleep(1000);
    }
    return false;
  }
};

bool IsRaw(const termios& t) { return (t.c_lflag & (ICANON | ECHO)) == 0; }
bool IsCooked(const termios& t) { return (t.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO); }

// The child reads one key from the terminal and exits with it as its status.
pid_t ReadKeyInChild(const Pty& pty) {
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    const int slave = open(pty.slave_name.c_str(), O_RDWR);
    if (slave < 0) _exit(200);
    dup2(slave, STDIN_FILENO);
    struct termios t {};
    tcgetattr(STDIN_FILENO, &t);
    t.c_lflag |= ICANON | ECHO;
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
    const int key = ReadKeyNoEcho();
    _exit(key < 0 ? 201 : key);
  }
  return child;
}

TEST(HostConsole, TerminalKeyIsReadRawWithoutEchoAndTheTerminalRestored) {
  Pty pty;
  ASSERT_TRUE(pty.Open());
  // Held open so that the child's exit does not hang up the master side.
  const int slave = open(pty.slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  const pid_t child = ReadKeyInChild(pty);
  ASSERT_GT(child, 0);
  ASSERT_TRUE(pty.WaitFor(IsRaw));
  // 'д' is two bytes in UTF-8 and one key: code page 866 0xA4.
  ASSERT_EQ(write(pty.master, "\xD0\xB4", 2), 2);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0xA4);
  struct termios after {};
  ASSERT_EQ(tcgetattr(pty.master, &after), 0);
  EXPECT_TRUE(IsCooked(after));
  // Nothing was echoed.
  struct pollfd p = {pty.master, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);
  close(slave);
}

TEST(HostConsole, SignalWhileRawRestoresTheTerminal) {
  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    Pty pty;
    ASSERT_TRUE(pty.Open());
    const pid_t child = ReadKeyInChild(pty);
    ASSERT_GT(child, 0);
    ASSERT_TRUE(pty.WaitFor(IsRaw));
    kill(child, signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The signal still ends the program, as its fatal errors do.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal_number);
    struct termios after {};
    ASSERT_EQ(tcgetattr(pty.master, &after), 0);
    EXPECT_TRUE(IsCooked(after));
  }
}

}  // namespace
}  // namespace mekzo
