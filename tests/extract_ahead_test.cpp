// Decoding ahead on a second core: what the caller is given for each record, and that an
// extraction shows and writes the same bytes as one that decodes each file in its turn.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "add_cli_support.h"
#include "archive/extractor.h"
#include "format/checksum.h"
#include "host/host.h"
#include "record_bytes.h"
#include "unpack_real_packer.h"
#include "generators.h"

namespace mekzo {
namespace {

namespace fs = std::filesystem;


test::FileRecordFields Stored(const std::string& name, const std::string& data) {
  return test::CheckedFields(name, data);
}

// A record as the packer writes it.
test::FileRecordFields Packed(const std::string& name, const std::string& data) {
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  const test::PackerStream packed = test::PackWithPackerCore(bytes);
  test::FileRecordFields f;
  f.name = name;
  f.data.assign(packed.bytes.begin(), packed.bytes.end());
  f.initial_size = static_cast<std::int32_t>(data.size());
  f.checksum = packed.checksum;
  f.method = kMethodMarched;
  return f;
}

// Records of every kind the extraction meets, each with the data it holds.
struct Sample {
  std::vector<std::string> records;
  std::vector<std::string> data;  // empty for a record that is not unpacked whole
  void Add(const test::FileRecordFields& f, const std::string& holds) {
    records.push_back(test::FileRecordBytes(f));
    data.push_back(holds);
  }
  std::string Bytes() const {
    std::string all;
    for (const std::string& r : records) all += r;
    return all;
  }
};

Sample MixedSample() {
  Sample s;
  for (const std::size_t n : {1u, 700u, 4096u, 70000u, 200000u}) {
    const std::string data = test::Letters(n, static_cast<unsigned>(n));
    s.Add(Packed("P" + std::to_string(n) + ".TXT", data), data);
  }
  s.Add(Stored("EMPTY.TXT", ""), "");
  s.Add(Stored("STORED.TXT", test::Letters(9000, 3)), test::Letters(9000, 3));
  // Larger than what is decoded ahead: unpacked in its turn.
  s.Add(Stored("LARGE.BIN", test::Letters(kDecodeAheadLimit + 1, 4)), "");
  // A bad checksum is the file's own business: the data still comes back.
  test::FileRecordFields wrong = Packed("WRONG.TXT", test::Letters(30000, 5));
  wrong.checksum ^= 1;
  s.Add(wrong, test::Letters(30000, 5));
  // Damaged data in the middle, and data cut short: errors 6 and 4 in their turn.
  test::FileRecordFields damaged = Packed("DAMAGED.TXT", test::Letters(50000, 6));
  for (std::size_t i = damaged.data.size() / 2; i < damaged.data.size() / 2 + 64; ++i) damaged.data[i] = '\xff';
  s.Add(damaged, "");
  test::FileRecordFields cut = Packed("CUT.TXT", test::Letters(50000, 7));
  cut.data.resize(cut.data.size() / 2);
  s.Add(cut, "");
  test::FileRecordFields method = Stored("METHOD.TXT", "m");
  method.method = 9;
  s.Add(method, "");
  s.Add(Packed("LAST.TXT", test::Letters(20000, 8)), test::Letters(20000, 8));
  return s;
}

class ExtractAheadTest : public test::TempTree {};

TEST_F(ExtractAheadTest, TakesEachRecordDecodedOrLeavesItToTheCaller) {
  const Sample sample = MixedSample();
  test::WriteBytes(At("arc.mkz"), sample.Bytes());
  HostState host;
  HostFile archive = OpenForReading(host, DosPathFromHost(At("arc.mkz").string()));
  ASSERT_TRUE(archive.IsOpen());
  std::vector<std::int64_t> positions;
  std::int64_t at = 0;
  for (const std::string& r : sample.records) {
    positions.push_back(at);
    at += static_cast<std::int64_t>(r.size());
  }
  // Taken in turn, and with records passed over: those are given up.
  for (const std::size_t step : {1u, 2u}) {
    Extractor ahead;
    ahead.StartDecodingAhead(archive, positions);
    if (!ahead.DecodingAhead()) GTEST_SKIP() << "a single core: nothing is decoded ahead";
    for (std::size_t i = 0; i < positions.size(); i += step) {
      const DecodedRecord* decoded = ahead.Take(i);
      const bool whole = !sample.data[i].empty() || sample.records[i].find("EMPTY") != std::string::npos;
      ASSERT_EQ(decoded != nullptr, whole) << i;
      if (decoded == nullptr) continue;
      EXPECT_EQ(std::string(decoded->bytes.begin(), decoded->bytes.end()), sample.data[i]) << i;
      EXPECT_EQ(decoded->checksum, test::ChecksumOfText(sample.data[i])) << i;
      // The blocks end in order, the last one at the end of the data (the flush after
      // the last byte may be empty).
      ASSERT_FALSE(decoded->block_ends.empty()) << i;
      EXPECT_EQ(decoded->block_ends.back(), decoded->bytes.size()) << i;
      EXPECT_TRUE(std::is_sorted(decoded->block_ends.begin(), decoded->block_ends.end())) << i;
    }
  }
  // Given up at once, while the helper decodes: it stops, and nothing is left behind.
  Extractor unused;
  unused.StartDecodingAhead(archive, positions);
}

TEST_F(ExtractAheadTest, ShowsAndWritesWhatDecodingEachFileInItsTurnDoes) {
  const Sample sample = MixedSample();
  test::WriteBytes(At("arc.mkz"), sample.Bytes());
  // On one core nothing is decoded ahead: every file is decoded in its turn.
  const std::string one_core = "one=$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//'); taskset -c \"$one\" ";
  if (std::system("taskset -pc $$ >/dev/null 2>&1") != 0) GTEST_SKIP() << "no taskset here";
  std::vector<std::string> outputs;
  std::vector<std::vector<std::string>> files;
  for (const std::string& shell : {std::string(), one_core}) {
    fs::remove_all(At("out"));
    fs::create_directories(At("out"));
    const test::CliRun run = Mekzo({"-E", "ARC", "out/"}, "", "", shell);
    EXPECT_EQ(run.status, 11) << run.all;  // some files failed
    outputs.push_back(run.out);
    files.emplace_back();
    for (const char* name : {"P1.TXT", "P200000.TXT", "EMPTY.TXT", "STORED.TXT", "LARGE.BIN",
                                    "WRONG.TXT", "DAMAGED.TXT", "CUT.TXT", "LAST.TXT", "!!!!!!!!"}) {
      const std::string path = std::string("out/") + name;
      files.back().push_back(fs::exists(At(path)) ? Read(path) : "<none>");
    }
  }
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_TRUE(files[0] == files[1]);
  EXPECT_NE(outputs[0].find("\nOUT\\WRONG.TXT  "), std::string::npos) << outputs[0];
  EXPECT_NE(outputs[0].find("File failed CRC-32 check !"), std::string::npos) << outputs[0];
  EXPECT_NE(outputs[0].find("Can not unpack: bad archive"), std::string::npos) << outputs[0];
  EXPECT_NE(outputs[0].find("Eof occured: can not read"), std::string::npos) << outputs[0];
  EXPECT_EQ(files[0][1], test::Letters(200000, 200000));
  EXPECT_EQ(files[0][8], test::Letters(20000, 8));
}

}  // namespace
}  // namespace mekzo
