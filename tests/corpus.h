// The corpus of real files that round trips run over: the directory that the build was
// configured with (MEKZO_CORPUS, by default ../shared/corpus; scripts/corpus.sh), or none
// when the run was configured without one. A configured corpus that is not there fails
// the test that asks for it instead of letting it pass on less.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace mekzo::test {

// The corpus's files (its README.md left out), in name order; empty without a corpus.
inline std::vector<std::filesystem::path> CorpusPaths() {
  std::vector<std::filesystem::path> paths;
  const std::filesystem::path dir = MEKZO_CORPUS_DIR;
  if (dir.empty()) return paths;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.is_regular_file() && entry.path().filename() != "README.md") paths.push_back(entry.path());
  }
  if (paths.empty()) ADD_FAILURE() << "no corpus at " << dir << " (set MEKZO_CORPUS to its directory, or empty to run without it)";
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace mekzo::test
