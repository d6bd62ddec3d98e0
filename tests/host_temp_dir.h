// Host file helpers on plain POSIX calls, and the fixture of a host test that works in a
// scratch directory as its current directory.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "scratch_dir.h"

namespace mekzo::test {

inline void WriteHostFile(const std::string& name, const std::string& content = "") {
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << name;
  ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  close(fd);
}

inline std::string ReadHostFile(const std::string& name) {
  std::string content;
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<missing>";
  char buffer[256];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) content.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return content;
}

inline bool HostExists(const std::string& name) {
  struct stat st {};
  return lstat(name.c_str(), &st) == 0;
}

inline mode_t HostMode(const std::string& name) {
  struct stat st {};
  EXPECT_EQ(lstat(name.c_str(), &st), 0) << name;
  return st.st_mode & 07777;
}

// A host test in a fresh scratch directory, which is its current directory meanwhile.
class HostTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override { std::filesystem::current_path(old_cwd_); }

  TempDir scratch_;
  std::string dir_ = scratch_.path().string();  // absolute host path of the scratch directory

 private:
  std::filesystem::path old_cwd_;
};

}  // namespace mekzo::test
