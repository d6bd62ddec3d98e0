// An old archive opened the way the dispatch opens it, for tests that run the archive code
// in-process. The test runs inside a fresh temporary directory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "archive/program.h"
#include "base/fatal.h"
#include "cli_runner.h"

namespace mekzo::test {

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(old_dir_); }

  // Writes the archive under `name` and opens it as the old archive of a fresh program.
  Program& Open(const std::string& bytes, const std::string& name = "ARC.MKZ") {
    dir_.Write(name, bytes);
    program_ = std::make_unique<Program>();
    program_->command_line.archive_name = name;
    program_->archive_file = OpenForReading(program_->host, name);
    EXPECT_TRUE(program_->archive_file.IsOpen());
    return *program_;
  }

  TempDir dir_;
  std::unique_ptr<Program> program_;

 private:
  std::filesystem::path old_dir_;
};

// The exit status a call ends the program with; 0 when it returns.
template <typename F>
int StatusOf(F&& call) {
  try {
    call();
  } catch (const ProgramExit& exit) {
    return exit.status;
  }
  return 0;
}

}  // namespace mekzo::test
