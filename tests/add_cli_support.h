// Running the built mekzo over real temporary trees, and reading what it wrote.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "scratch_dir.h"

namespace mekzo::test {

namespace fs = std::filesystem;

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Sets a file's modification time; even seconds, so that they survive the DOS stamp.
inline void SetTime(const fs::path& path, std::int64_t unix_seconds) {
  const auto system = std::chrono::system_clock::time_point(std::chrono::seconds(unix_seconds));
  fs::last_write_time(path, std::chrono::file_clock::from_sys(system));
}

inline std::int64_t UnixTime(const fs::path& path) {
  const auto system = std::chrono::file_clock::to_sys(fs::last_write_time(path));
  return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

inline std::string Quote(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct CliRun {
  int status = -1;
  std::string out;  // standard output without the banner's four lines
  std::string all;  // the whole of standard output
  std::string err;  // standard error
};

// A test in a fresh scratch directory of its own.
class TempTree : public ::testing::Test {
 protected:

  const fs::path& root() const { return dir_.path(); }
  fs::path At(const std::string& relative) const { return dir_.path() / relative; }

  void Write(const std::string& relative, const std::string& bytes, std::int64_t unix_seconds = 1600000000) {
    WriteBytes(At(relative), bytes);
    SetTime(At(relative), unix_seconds);
  }
  std::string Read(const std::string& relative) const { return ReadBytes(At(relative)); }

  // Runs mekzo with `args` in root()/cwd, standard input from `input`; `shell` runs in the
  // same shell first (limits, for instance).
  CliRun Mekzo(const std::vector<std::string>& args, const std::string& cwd = "", const std::string& input = "",
               const std::string& shell = "") {
    const RunResult result = RunMekzo(cwd.empty() ? root() : root() / cwd, args, {input, shell, false});
    CliRun run;
    run.status = result.status;
    run.all = result.out;
    run.err = result.err;
    std::size_t cut = 0;
    for (int line = 0; line < 4 && cut != std::string::npos; ++line) {
      cut = run.all.find('\n', cut);
      if (cut != std::string::npos) ++cut;
    }
    run.out = cut == std::string::npos ? std::string() : run.all.substr(cut);
    return run;
  }

 private:
  TempDir dir_;
};

// One record of an archive as the tests see it.
struct Record {
  char kind = 0;
  std::string name;
  std::int64_t offset = 0;
  std::int64_t length = 0;
  std::uint32_t stamp = 0;
  std::uint32_t checksum = 0;
  std::int32_t initial_size = 0;
  int method = 0;
};

inline std::uint32_t Le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// The records of an archive's bytes from `start` on; an empty list and a test failure on
// anything malformed.
inline std::vector<Record> Records(const std::string& bytes, std::size_t start = 0) {
  std::vector<Record> records;
  std::size_t at = start;
  while (at < bytes.size()) {
    Record r;
    r.offset = static_cast<std::int64_t>(at);
    if (bytes.size() - at < 4 || bytes.compare(at, 3, "ZMk") != 0) {
      ADD_FAILURE() << "no record at " << at;
      return {};
    }
    r.kind = bytes[at + 3];
    if (r.kind == 'd') {
      r.length = 4;
    } else if (r.kind == 'D' && bytes.size() - at >= 10) {
      const auto n = static_cast<unsigned char>(bytes[at + 9]);
      r.name = bytes.substr(at + 10, n);
      r.length = 10 + n;
    } else if (r.kind == 'F' && bytes.size() - at >= 24) {
      r.length = static_cast<std::int32_t>(Le32(bytes, at + 4));
      r.initial_size = static_cast<std::int32_t>(Le32(bytes, at + 8));
      r.checksum = Le32(bytes, at + 12);
      r.stamp = Le32(bytes, at + 16);
      r.method = static_cast<unsigned char>(bytes[at + 20]);
      r.name = bytes.substr(at + 24, static_cast<unsigned char>(bytes[at + 22]));
    } else {
      ADD_FAILURE() << "bad record at " << at;
      return {};
    }
    if (r.length <= 0 || static_cast<std::size_t>(r.length) > bytes.size() - at) {
      ADD_FAILURE() << "record at " << at << " runs past the end";
      return {};
    }
    at += static_cast<std::size_t>(r.length);
    records.push_back(r);
  }
  return records;
}

// The archive's layout as text: file names, "NAME/" for a directory, "-" for its end.
inline std::string Layout(const std::string& bytes, std::size_t start = 0) {
  std::string text;
  for (const Record& r : Records(bytes, start)) {
    if (!text.empty()) text += ' ';
    text += r.kind == 'F' ? r.name : r.kind == 'D' ? r.name + "/" : std::string("-");
  }
  return text;
}

}  // namespace mekzo::test
