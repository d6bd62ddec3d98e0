// Writes the synthetic benchmark inputs into a directory: 1 MiB of zeros, of random bytes,
// of random letters from a two-letter alphabet, of a short pattern with rare mutations,
// and 200 MiB of mixed text. make_inputs DIR [CORPUS_DIR]. The same bytes on every run.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The state steps by an odd constant, so it runs through all 64-bit values before it repeats; the
// shifts and multiplications only scramble what is returned and never feed back into `s`.
struct Rng {  // splitmix64: fixed output on every platform
  std::uint64_t s;
  std::uint64_t Next() {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // `n` must not be zero. The remainder favours low values slightly, which does not matter for the
  // small ranges drawn here.
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
};

void Write(const std::filesystem::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// getline drops the newline and the loop puts it back, so a last line without one gains it. A file
// that cannot be opened gives an empty vector, which main leaves out of its sources.
std::vector<std::string> Lines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    line.push_back('\n');
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::filesystem::path dir(argv[1]);
  std::filesystem::create_directories(dir);
  constexpr std::size_t kMiB = 1 << 20;
  // One generator serves every input in turn: a draw added or removed anywhere changes the random
  // data after it.
  Rng rng{42};

  Write(dir / "zeros", std::string(kMiB, '\0'));
  std::string s(kMiB, '\0');
  for (char& c : s) c = static_cast<char>(rng.Next());
  Write(dir / "random", s);
  for (char& c : s) c = "ab"[rng.Below(2)];
  Write(dir / "two-letters", s);
  const std::string pattern = "MEKZO-packs-";
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The index runs on through a mutation, so the pattern keeps its phase after it. At one in
    // 2000, 1 MiB gets about 524 mutations.
    s[i] = rng.Below(2000) == 0 ? static_cast<char>(rng.Next()) : pattern[i % pattern.size()];
  }
  Write(dir / "pattern", s);

  // Mixed text: stretches of the corpus's texts, URLs and HTML, log lines, table rows and
  // made-up prose, interleaved.
  std::vector<std::vector<std::string>> sources;
  if (argc > 2) {
    for (const char* name : {"alice29.txt", "asyoulik.txt", "lcet10.txt", "plrabn12.txt", "urls.10K", "html"}) {
      auto lines = Lines(std::filesystem::path(argv[2]) / name);
      if (!lines.empty()) sources.push_back(std::move(lines));
    }
  }
  static const char* const kWords[] = {"archive", "window", "packer", "record", "the", "of", "and", "a",
                                       "to", "in", "is", "stream", "code", "length", "file", "byte"};
  std::string text;
  text.reserve(200 * kMiB + 4096);
  while (text.size() < 200 * kMiB) {
    const std::size_t kind = rng.Below(10);
    // Kinds 0 to 4 are corpus text; without a corpus they fall through to log lines, whose share
    // grows from 20 to 70 percent.
    if (kind < 5 && !sources.empty()) {
      const auto& lines = sources[rng.Below(sources.size())];
      const std::size_t from = rng.Below(lines.size());
      // The limit is drawn again for each line: five lines at least, unless the source ends first,
      // and 44 at most.
      for (std::size_t k = from; k < lines.size() && k < from + 5 + rng.Below(40); ++k) text += lines[k];
    } else if (kind < 7) {
      char line[128];
      std::snprintf(line, sizeof line, "2026-12-%02u %02u:%02u:%02u.%03u worker-%u packed %u bytes in %u ms\n",
                    static_cast<unsigned>(1 + rng.Below(28)), static_cast<unsigned>(rng.Below(24)),
                    static_cast<unsigned>(rng.Below(60)), static_cast<unsigned>(rng.Below(60)),
                    static_cast<unsigned>(rng.Below(1000)), static_cast<unsigned>(rng.Below(16)),
                    static_cast<unsigned>(rng.Below(1u << 20)), static_cast<unsigned>(rng.Below(5000)));
      text += line;
    } else if (kind < 8) {
      char row[96];
      std::snprintf(row, sizeof row, "%u;%s;%u.%02u;%s\n", static_cast<unsigned>(rng.Below(100000)),
                    kWords[rng.Below(16)], static_cast<unsigned>(rng.Below(1000)), static_cast<unsigned>(rng.Below(100)),
                    kWords[rng.Below(16)]);
      text += row;
    } else {
      // Counts down so that the last of the 8 to 37 words is at k == 1, which takes the full stop.
      for (std::size_t k = 8 + rng.Below(30); k != 0; --k) {
        text += kWords[rng.Below(16)];
        text += k == 1 ? ".\n" : " ";
      }
    }
  }
  // Cuts off what the last piece added beyond 200 MiB, in the middle of a line if need be.
  text.resize(200 * kMiB);
  Write(dir / "mixed-text", text);
  return 0;
}
