// The one scratch directory of the tests: made fresh under $TMPDIR (or /tmp), removed
// with everything in it at the end, read-only entries and all. Its name is a valid 8.3
// name in lower case, so that absolute paths into it reach it as DOS paths.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace mekzo::test {

class TempDir {
 public:
  TempDir() {
    std::random_device seed;
    for (;;) {
      path_ = std::filesystem::temp_directory_path() / ("mkz" + std::to_string(10000 + seed() % 90000));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  ~TempDir() {
    if (keep_) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    // Read-only files and directories made by a test must not stop the clean-up: each
    // directory is opened up before the walk goes into it.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(path_, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Leaves the directory in place, for a look at what a failed test left.
  void Keep() { keep_ = true; }

  void Write(const std::string& name, const std::string& bytes) const {
    const auto file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The names in the directory, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
  bool keep_ = false;
};

}  // namespace mekzo::test
