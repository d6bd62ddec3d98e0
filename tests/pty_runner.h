// Runs the built mekzo with standard input and output on a pseudo-terminal, as a user at a
// terminal runs it: what it shows there, and keys typed ahead or at its questions.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "add_cli_support.h"

namespace mekzo::test {

class PtySession {
 public:
  PtySession() = default;
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;
  ~PtySession() {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }

  // Opens the terminal. Keys typed before Start wait in its input, typed ahead.
  bool Open() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
    slave_name_ = ptsname(master_);
    // Held open throughout, so that keys typed ahead are kept and what the program
    // showed can still be read after it ended.
    slave_ = open(slave_name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) return false;
    // The program's bytes as written ("\n" stays "\n"), and no echo of what is typed.
    struct termios t {};
    tcgetattr(slave_, &t);
    t.c_oflag &= static_cast<tcflag_t>(~OPOST);
    t.c_lflag &= static_cast<tcflag_t>(~ECHO);
    t.c_lflag |= ICANON;
    return tcsetattr(slave_, TCSANOW, &t) == 0;
  }

  void Type(const std::string& keys) const {
    if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) ADD_FAILURE() << "typing";
  }

  // Runs `shell` (limits, for instance) and mekzo with `args` in `dir`; standard error
  // goes nowhere.
  void Start(const std::string& dir, const std::vector<std::string>& args, const std::string& shell = "") {
    std::string command = "cd " + test::Quote(dir) + " && " + shell + "exec " + test::Quote(MEKZO_BINARY);
    for (const std::string& a : args) command += " " + test::Quote(a);
    child_ = fork();
    if (child_ == 0) {
      setsid();
      const int slave = open(slave_name_.c_str(), O_RDWR);  // the controlling terminal
      if (slave < 0) _exit(126);
      dup2(slave, STDIN_FILENO);
      dup2(slave, STDOUT_FILENO);
      const int null_fd = open("/dev/null", O_WRONLY);
      dup2(null_fd, STDERR_FILENO);
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  // Waits, reading what is shown meanwhile, until the program reads a key in raw mode.
  bool WaitForKeyRead() {
    for (int i = 0; i < 20000; ++i) {
      struct termios t {};
      if (tcgetattr(master_, &t) == 0 && (t.c_lflag & ICANON) == 0) return true;
      Drain(1);
    }
    return false;
  }

  // Waits for the program to end; returns its status, and what it showed in `shown`.
  int Finish() {
    int status = 0;
    while (waitpid(child_, &status, WNOHANG) == 0) Drain(10);
    child_ = -1;
    while (Drain(0)) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& shown() const { return shown_; }

 private:
  // Reads what is there within `milliseconds`; false when nothing was.
  bool Drain(int milliseconds) {
    struct pollfd p = {master_, POLLIN, 0};
    if (poll(&p, 1, milliseconds) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    shown_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string slave_name_;
  pid_t child_ = -1;
  std::string shown_;
};

}  // namespace mekzo::test
