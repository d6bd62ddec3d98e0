// Archives for the self-extractor tests as byte vectors: the records of record_bytes.h
// with any field as it should or should not be, and the stub in front.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "archive/stub_image.h"
#include "format/checksum.h"
#include "format/file_record.h"
#include "generators.h"
#include "record_bytes.h"
#include "scratch_dir.h"
#include "sfx_dosbox.h"

namespace mekzo::test {

inline constexpr std::size_t kStub = 1850;

// The stub that the archiver carries in its image and writes in front of an archive.
inline const Bytes& CarriedStub() {
  static const Bytes stub(kStubImage.begin(), kStubImage.end());
  return stub;
}

inline Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Compares a file on the host with what it should hold; a failure names the first
// differing offset instead of dumping both.
inline ::testing::AssertionResult HoldsBytes(const std::filesystem::path& path, const Bytes& expected) {
  const Bytes actual = ReadHostFile(path);
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << path << ": " << actual.size() << " bytes instead of "
                                       << expected.size() << ", first difference at offset " << at;
}

inline Bytes Cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// A packed DOS time stamp (time in the low half, date in the high half).
constexpr std::uint32_t Stamp(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<std::uint32_t>(((year - 1980) << 9 | month << 5 | day) << 16 |
                                    (hour << 11 | minute << 5 | second / 2));
}
inline constexpr std::uint32_t kStampA = Stamp(1994, 3, 17, 10, 42, 58);

struct RecordOptions {
  std::uint32_t stamp = kStampA;
  std::uint8_t method = kMethodStored;
  std::optional<std::int64_t> record_length;  // else the true length
  std::optional<std::int64_t> initial_size;   // else the data's size
  std::optional<std::uint32_t> checksum;      // else the data's checksum
  std::string extra;

  RecordOptions& At(std::uint32_t s) { stamp = s; return *this; }
  RecordOptions& Length(std::int64_t n) { record_length = n; return *this; }
  RecordOptions& Size(std::int64_t n) { initial_size = n; return *this; }
  RecordOptions& Sum(std::uint32_t n) { checksum = n; return *this; }
  RecordOptions& Method(std::uint8_t m) { method = m; return *this; }
  RecordOptions& Extra(std::string text) { extra = std::move(text); return *this; }
};
using Opt = RecordOptions;

// A file record: `payload` is the stored data or the coded stream; `data` what it unpacks to.
inline Bytes FileRec(std::string_view name, const Bytes& data, const Bytes& payload,
              const RecordOptions& o = {}) {
  FileRecordFields fields;
  fields.name = std::string(name);
  fields.data = std::string(payload.begin(), payload.end());
  fields.extra = o.extra;
  if (o.record_length) fields.record_length = static_cast<std::int32_t>(*o.record_length);
  fields.initial_size = static_cast<std::int32_t>(o.initial_size.value_or(static_cast<std::int64_t>(data.size())));
  fields.checksum = o.checksum.value_or(ChecksumOf(data));
  fields.time = static_cast<std::uint16_t>(o.stamp);
  fields.date = static_cast<std::uint16_t>(o.stamp >> 16);
  fields.method = o.method;
  return Text(FileRecordBytes(fields));
}

inline Bytes Stored(std::string_view name, const Bytes& data, const RecordOptions& o = {}) {
  return FileRec(name, data, data, o);
}

inline Bytes Marched(std::string_view name, const Bytes& data, const Bytes& stream, RecordOptions o = {}) {
  o.method = kMethodMarched;
  return FileRec(name, data, stream, o);
}

inline Bytes DirRec(std::string_view name, std::uint8_t reserved = 0) {
  return Text(DirRecordBytes(std::string(name), reserved));
}

inline Bytes DirEnd() { return Text(DirEndBytes()); }

inline Bytes Sfx(std::initializer_list<Bytes> records) {
  Bytes exe = CarriedStub();
  for (const Bytes& r : records) exe.insert(exe.end(), r.begin(), r.end());
  return exe;
}

// A test that runs its cases in DOSBox, skipped where there is none. The session works
// in DOS/ of a scratch directory, whose files go when the test passed.
class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveDosBox()) GTEST_SKIP() << "dosbox is not installed";
    ASSERT_EQ(CarriedStub().size(), kStub);
  }
  void TearDown() override {
    // MEKZO_KEEP_DOS keeps the session's files for a look at what ran.
    if (HasFailure() || std::getenv("MEKZO_KEEP_DOS") != nullptr) {
      scratch_.Keep();
      std::printf("the DOS session's files are kept in %s\n", root_.c_str());
    }
  }
  void Run(std::vector<DosCase>& cases) { RunInDosBox(cases, root_); }

  TempDir scratch_;
  const std::filesystem::path root_ = scratch_.path() / "DOS";
};

}  // namespace mekzo::test
