// Runs the fuzz target's input function once over each file named or found in the
// directories named, without libFuzzer: the test build replays the seeds this way, so a
// seed the decoders disagree on fails ctest, not only the fuzz run. A disagreement aborts.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void Replay(const std::filesystem::path& path, int& count) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
  LLVMFuzzerTestOneInput(data.data(), data.size());
  ++count;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path = argv[i];
    if (!std::filesystem::is_directory(path)) {
      Replay(path, count);
      continue;
    }
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      if (entry.is_regular_file()) Replay(entry.path(), count);
    }
  }
  if (count == 0) {
    std::fprintf(stderr, "replay: no input\n");
    return 1;
  }
  std::printf("replay: %d inputs, no failure\n", count);
  return 0;
}
