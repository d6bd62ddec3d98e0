// Running DOS programs in DOSBox, headless, for the self-extractor tests: many cases in
// one session, each in a working directory of its own, with its keys, its standard
// output, its exit status and the time stamps it set on files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace mekzo::test {

using Bytes = std::vector<std::uint8_t>;

// DOSBox and NASM (which assembles the stamp recorder) are on the PATH.
bool HaveDosBox();

struct DosCase {
  DosCase() = default;
  DosCase(Bytes program_, std::string keys_ = {},
          std::vector<std::pair<std::string, Bytes>> files_ = {})
      : program(std::move(program_)), keys(std::move(keys_)), files(std::move(files_)) {}

  Bytes program;     // the .EXE to run; it lies outside the working directory
  std::string keys;  // its standard input
  // Files present in the working directory before the run ("SUB/A.TXT"; a name ending
  // in '/' is a directory).
  std::vector<std::pair<std::string, Bytes>> files;

  // Filled in by the run.
  std::filesystem::path dir;  // the working directory on the host
  std::string output;         // standard output, code page 866 bytes
  int status = -1;            // exit status (5 stands for 5 or more); -1: it never ended
  // (time, date) of every "set a file's date and time" call, in order. DOSBox itself
  // does not apply them, so they are recorded on the way in.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> stamps;
};

// Runs every case in one DOSBox session under `root` (made anew). A program that hangs
// ends the session at a timeout; the cases it did not reach keep status -1.
void RunInDosBox(std::vector<DosCase>& cases, const std::filesystem::path& root);

// Reads a host file whole; empty when it does not exist.
Bytes ReadHostFile(const std::filesystem::path& path);

// The names in a host directory, sorted, directories with a trailing '/'.
std::vector<std::string> ListHostDir(const std::filesystem::path& dir);

}  // namespace mekzo::test
