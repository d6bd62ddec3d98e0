// Runs the built mekzo as a user's shell does and captures what it prints: the one way the
// tests run the program (pty_runner.h runs it on a terminal instead).
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scratch_dir.h"

namespace mekzo::test {

struct RunResult {
  std::string out;  // standard output, UTF-8
  int status = -1;  // the exit status; 128 and the signal's number when one ended it
  std::string err;  // standard error
};

struct RunOptions {
  std::optional<std::string> input;  // standard input as a file of these bytes; else /dev/null
  std::string shell;  // run by sh just before the program: a limit, a trap, variables, a pipe
  bool errors_to_output = false;  // standard error goes where standard output goes
};

inline RunOptions WithInput(std::string input) {
  RunOptions options;
  options.input = std::move(input);
  return options;
}

// Runs mekzo with `args` in `dir`.
inline RunResult RunMekzo(const std::filesystem::path& dir, const std::vector<std::string>& args,
                          const RunOptions& options = {}) {
  // Input and output go through files of a scratch directory of the run's own, so that the
  // directory the program works in holds only what the test put there.
  const TempDir io;
  if (options.input) io.Write("stdin", *options.input);
  const std::string in = options.input ? (io / "stdin").string() : "/dev/null";
  const std::string out = (io / "stdout").string();
  const std::string err = (io / "stderr").string();
  const pid_t pid = fork();
  if (pid == 0) {
    const int in_fd = open(in.c_str(), O_RDONLY);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(options.errors_to_output ? out_fd : err_fd, 2);
    std::vector<char*> argv;
    const std::string script = options.shell + "\"$0\" \"$@\"";
    if (!options.shell.empty()) {
      argv = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(script.c_str())};
    }
    argv.push_back(const_cast<char*>(MEKZO_BINARY));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (options.shell.empty()) {
      execv(MEKZO_BINARY, argv.data());
    } else {
      execv("/bin/sh", argv.data());
    }
    _exit(127);
  }
  RunResult result;
  int wait_status = 0;
  if (pid < 0 || waitpid(pid, &wait_status, 0) != pid) return result;
  result.status = WIFEXITED(wait_status)     ? WEXITSTATUS(wait_status)
                  : WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status)
                                             : -1;
  result.out = io.Read("stdout");
  result.err = io.Read("stderr");
  return result;
}

// The four banner lines every run begins with.
inline const std::string kBanner =
    "\nMekzo v1.2. Written by the Mekzo developer.\n(C) 1990 Mekzo Software.\n\n";

}  // namespace mekzo::test
