// A scratch directory that a host test works in: made under $TMPDIR (or /tmp), made the
// current directory for the test, and removed with everything in it afterwards.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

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

class HostTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/mkzhostXXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    // Read-only entries do not stop the clean-up: the directory's own mode decides.
    std::error_code ignored;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string dir_;  // absolute host path of the scratch directory
  std::filesystem::path old_cwd_;
};

}  // namespace mekzo::test
