// Writes file records into a directory, as seeds for the fuzzer: the golden streams,
// streams of random models with own, shared, raw and absent contexts, a stored record, and
// the records the packer makes of runs, noise, text and slices of the corpus files.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "archive/pack_file.h"
#include "format/file_record.h"
#include "host/host.h"
#include "record_bytes.h"
#include "unpack/decode_tables.h"
#include "unpack_stream.h"

namespace {

using namespace mekzo;

// `size` is the unpacked length that goes into the header and is not checked against `data`, which
// holds the bytes as they stand in the record. A packed seed must therefore pass the length its
// stream decodes to.
void WriteRecord(const std::string& path, std::uint8_t method, std::uint32_t size,
                 std::uint16_t time, const std::vector<std::uint8_t>& data) {
  test::FileRecordFields fields;
  fields.name = "SEED.TXT";
  fields.data.assign(data.begin(), data.end());
  fields.initial_size = static_cast<std::int32_t>(size);
  fields.time = time;
  fields.method = method;
  std::ofstream(path, std::ios::binary) << test::FileRecordBytes(fields);
}

}  // namespace

// The record PackFile makes of `input`, written as the seed `path` (an archive of one
// record). PackFile works on host files: the input goes to `path` first.
void WritePackerRecord(const std::string& path, const std::vector<std::uint8_t>& input) {
  {
    // The block closes the stream, so the whole input has reached the file before PackFile opens
    // it.
    std::ofstream source(path + ".src", std::ios::binary);
    source.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
  }
  HostState host;
  HostFile archive = CreateOrTruncate(host, DosPathFromHost(path));
  // Redirecting descriptor 1 does not touch stdio's own buffer. This flush sends earlier text to
  // the real output, and the one after PackFile empties its marks into /dev/null before the
  // descriptor is restored.
  std::fflush(stdout);
  const int saved = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);  // PackFile's progress marks
  PackFile(host, archive, DosPathFromHost(path + ".src"));
  std::fflush(stdout);
  dup2(saved, 1);
  close(null);
  close(saved);
  archive.Close();
  std::filesystem::remove(path + ".src");
}

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  const std::string dir = argv[1];
  std::filesystem::create_directories(dir);
  std::mt19937 noise_rng(12);
  std::vector<std::uint8_t> run(5000, 'r'), noise(3000), text;
  for (auto& b : noise) b = static_cast<std::uint8_t>(noise_rng());
  // The index steps by 3 and slips one further every 7 letters: 0, 3, 6, 9, 12, 15, 18, then 22 %
  // 20 = 2. The text so repeats every 70 bytes, not every 20.
  for (int i = 0; i < 6000; ++i) text.push_back(static_cast<std::uint8_t>("to be or not to be, "[(i * 3 + i / 7) % 20]));
  WritePackerRecord(dir + "/packer_run", run);
  WritePackerRecord(dir + "/packer_noise", noise);
  WritePackerRecord(dir + "/packer_text", text);
  if (argc == 3 && std::filesystem::is_directory(argv[2])) {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(argv[2])) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
      // A file of 5000 bytes gives one seed, one of 20000 or more gives two, and one under 2000
      // none. `n` runs on across files, so no seed overwrites another.
      for (std::size_t slice : {std::size_t{2000}, std::size_t{20000}}) {
        if (data.size() < slice) continue;
        const std::vector<std::uint8_t> part(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(slice));
        WritePackerRecord(dir + "/packer_corpus" + std::to_string(n++), part);
      }
    }
  }
  WriteRecord(dir + "/golden1", 1, 2, 0, {0xC8, 0xC9, 0x85, 0x88});
  WriteRecord(dir + "/golden2", 1, 3, 5, {0xC8, 0xCD, 0x84, 0x8C, 0x01, 0x88});
  WriteRecord(dir + "/stored", 0, 5, 1, {'h', 'e', 'l', 'l', 'o'});

  std::mt19937 rng(11);
  for (int n = 0; n < 12; ++n) {
    test::StreamModel m;
    m.all_raw = n % 4 == 0;
    m.match_parameter = 1 + n % 4;
    if (!m.all_raw) {
      m.classes.fill(0);
      m.classes[kSharedContext] = 3;
      // Over the models that are not all raw, the two contexts meet in every pairing of these
      // classes: n = 1 gives 3 and 3, n = 2 gives 1 and 3, n = 3 gives 3 and 2, n = 6 gives 1 and
      // 2.
      m.classes[kLengthContext] = n % 2 ? 3 : 1;
      m.classes[kDistanceContext] = n % 3 ? 3 : 2;
      // The smallest n here is 1, which covers 'a' to 'd', so the literals used below always have
      // a class set: 'a' 2, 'b' 3, 'c' 1.
      for (unsigned c = 'a'; c < 'a' + 4u * static_cast<unsigned>(n); ++c) m.classes[c & 0xFF] = static_cast<std::uint8_t>(1 + c % 3);
      std::vector<unsigned> letters, all;
      for (unsigned s = 0; s < 256; ++s) {
        all.push_back(s);
        if (s >= ' ' && s < 0x7F && m.classes[s] != 2) letters.push_back(s);
      }
      for (unsigned c = 0; c < 259; ++c) {
        // Only class 3 gets code lengths of its own here.
        if (m.classes[c] != 3) continue;
        std::shuffle(all.begin(), all.end(), rng);
        m.lengths[c] = test::RandomCompleteCode(rng, c == kLengthContext || c == kDistanceContext ? all : letters, 20);
      }
      test::CompleteModel(m, rng);
    }
    m.default_escape = '#';
    std::vector<test::Item> items;
    // Starts at 1 because the stream's first byte, the 'a' given to EncodeStream, comes before the
    // items.
    std::size_t produced = 1;
    for (int i = 0; i < 200 * (n + 1); ++i) {
      if (produced > 8 && rng() % 5 == 0) {
        // The second argument is at most `produced`, so a match does not reach back before the
        // start of the output.
        items.push_back(test::Match(1 + static_cast<unsigned>(rng() % 20), 1 + static_cast<unsigned>(rng() % std::min<std::size_t>(produced, 8191))));
        // A match yields its code plus the parameter plus 1 bytes: code 5 with parameter 2 adds 8.
        produced += items.back().code + m.match_parameter + 1;
      } else {
        items.push_back(test::Literal(static_cast<std::uint8_t>('a' + rng() % 3)));
        ++produced;
      }
    }
    const auto e = test::EncodeStream(m, 'a', items);
    // The fuzz target reads the time as piece size and pairing choice: n = 9 gives 63, pieces of
    // 63 with pairing, while n = 10 gives 70, pieces of 3 without.
    WriteRecord(dir + "/model" + std::to_string(n), 1, static_cast<std::uint32_t>(e.output.size()),
                static_cast<std::uint16_t>(n * 7), e.bytes);
  }
  return 0;
}
