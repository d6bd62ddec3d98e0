// PackFile on real files: the record it writes, Stored or Marched with the fallback, the
// console line, and what is left of the archive when it cannot finish.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "archive/pack_file.h"
#include "archive/unpack_file.h"
#include "base/cp866.h"
#include "base/fatal.h"
#include "corpus.h"
#include "format/file_record.h"
#include "generators.h"
#include "host/host.h"
#include "host_temp_dir.h"
#include "pack_test_support.h"

namespace mekzo {
namespace {

using test::Bytes;
using test::ReadHostFile;
using test::WriteHostFile;

// What one PackFile call left behind. When the archive grew by less than a header, record and data
// keep their defaults.
struct Packed {
  std::string console;
  std::string archive;  // the whole archive after the call
  FileRecord record;
  std::string data;  // the record's data behind the name
  std::int64_t position = -1;  // the archive's position after the call
};

// Pack writes the source and a new ARC.MKZ at each call, so a test can pack several times in a
// row. PackFails takes an archive the test opened itself, which leaves the starting position and
// the kind of file to the test.
class PackFileTest : public test::HostTempDir {
 protected:
  // Packs `name` holding `content` behind `before` (bytes already in the archive).
  Packed Pack(const std::string& name, const std::string& content, const std::string& before = "",
              std::size_t memory_bound = 0) {
    WriteHostFile(name, content);
    // A fixed time stamp, so that packing the same content twice gives the same record
    // even when the two writes fall on either side of an even second.
    struct timespec times[2] = {{946728000, 0}, {946728000, 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
    WriteHostFile("ARC.MKZ", before);
    HostFile archive = OpenForReadWrite(host_, "ARC.MKZ");
    EXPECT_TRUE(archive.IsOpen());
    // PackFile writes its record where the archive stands, so the position has to be behind the
    // bytes of `before` or they would be overwritten.
    EXPECT_TRUE(archive.Seek(static_cast<std::int64_t>(before.size())));
    Packed p;
    ::testing::internal::CaptureStdout();
    // Zero stands for PackFile's own default bound, so a test cannot ask for a bound of zero
    // through this helper.
    if (memory_bound == 0) {
      PackFile(host_, archive, name);
    } else {
      PackFile(host_, archive, name, memory_bound);
    }
    // Console text may still be buffered; it has to be flushed while the capture is running to be
    // part of what is compared.
    ConsoleFlush();
    p.console = ::testing::internal::GetCapturedStdout();
    p.position = archive.Position();
    archive.Close();
    p.archive = ReadHostFile("ARC.MKZ");
    // From here on only the new record is looked at. A `before` of 8 bytes puts the record's first
    // byte at offset 8 of the archive.
    const std::string rec = p.archive.substr(before.size());
    EXPECT_GE(rec.size(), kFileRecordHeaderSize);
    // The expectation above records a failure but goes on, so this return is what keeps the copy
    // below from reading past a short record.
    if (rec.size() < kFileRecordHeaderSize) return p;
    std::array<std::uint8_t, kFileRecordHeaderSize> header;
    std::copy_n(rec.begin(), kFileRecordHeaderSize, header.begin());
    p.record = DecodeFileRecord(header);
    // The data starts behind the 24 header bytes and the name: for NOTES that is offset 24 + 5 =
    // 29 of the record.
    p.data = rec.substr(kFileRecordHeaderSize + p.record.name_length);
    return p;
  }

  // Runs PackFile expecting it to end the program; returns the exit it ended with.
  ProgramExit PackFails(HostFile& archive, const std::string& path) {
    ::testing::internal::CaptureStdout();
    try {
      PackFile(host_, archive, path);
    } catch (const ProgramExit& e) {
      // The flush comes before the capture ends, so that text written ahead of the failure does
      // not turn up in a later capture.
      ConsoleFlush();
      ::testing::internal::GetCapturedStdout();
      return e;
    }
    ConsoleFlush();
    ::testing::internal::GetCapturedStdout();
    // Reached only when PackFile came back without ending the program, as the handler returns on
    // its own.
    ADD_FAILURE() << "PackFile returned";
    return {};
  }

  // The file back from the archive through the unpacker.
  std::string Unpack(const std::string& archive_bytes, const std::string& name) {
    // The record is read from the start of a fresh file, so the bytes given must begin with a
    // record and not with a test's `before`. The name has to be given as stored, TEN for a source
    // called ten.
    WriteHostFile("BACK.MKZ", archive_bytes);
    EXPECT_EQ(MakeDirectory(host_, "OUT"), FsStatus::kOk);
    HostFile archive = OpenForReading(host_, "BACK.MKZ");
    Spinner spinner;
    Extractor extractor;
    ::testing::internal::CaptureStdout();
    const bool ok = UnpackFile(host_, archive, "OUT", spinner, extractor);
    ConsoleFlush();
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << console;
    const std::string back = ReadHostFile("OUT/" + name);
    // The directory goes away again because the next call in the same test expects to create it.
    std::filesystem::remove_all("OUT");
    return back;
  }

  HostState host_;
};

TEST_F(PackFileTest, EmptyFileIsHeaderAndNameOnly) {
  const Packed p = Pack("empty.txt", "");
  EXPECT_EQ(p.console, "\nempty.txt .");
  EXPECT_EQ(p.archive.substr(24), "EMPTY.TXT");
  EXPECT_EQ(p.record.magic, (std::array<std::uint8_t, 4>{'Z', 'M', 'k', 'F'}));
  // The record is 24 header bytes and the 9 of EMPTY.TXT, 33 in all, which is also where the
  // archive has to stand afterwards.
  EXPECT_EQ(p.record.record_length, 24 + 9);
  EXPECT_EQ(p.record.initial_size, 0);
  EXPECT_EQ(p.record.checksum, 0u);
  EXPECT_EQ(p.record.method, kMethodStored);
  EXPECT_EQ(p.record.version, 0x11);
  EXPECT_EQ(p.record.extra_length, 0);
  EXPECT_EQ(p.position, 33);
}

TEST_F(PackFileTest, OneToNineBytesAreStored) {
  for (std::size_t n = 1; n <= 9; ++n) {
    const std::string content = std::string("aaaaaaaaa").substr(0, n);
    const Packed p = Pack("notes", content, "previous");
    EXPECT_EQ(p.console, "\nnotes ..") << n;  // one block of the first pass, one of the copy
    EXPECT_EQ(p.archive.substr(0, 8), "previous");
    EXPECT_EQ(p.archive.substr(8 + 24, 5), "NOTES");
    EXPECT_EQ(p.data, content);
    EXPECT_EQ(p.record.method, kMethodStored);
    // With nine bytes this is 24 + 5 + 9 = 38, and behind the 8 bytes of the earlier content the
    // archive ends at 46.
    EXPECT_EQ(p.record.record_length, static_cast<std::int32_t>(24 + 5 + n));
    EXPECT_EQ(p.record.checksum, ChecksumOf(test::ToBytes(content)));
    EXPECT_EQ(p.position, static_cast<std::int64_t>(p.archive.size()));
  }
}

TEST_F(PackFileTest, TenBytesAreCodedWhenThatPays) {
  const Packed p = Pack("ten", "aaaaaaaaaa");
  EXPECT_EQ(p.record.method, kMethodMarched);
  // One dot for the first pass, three stars, then one dot for the coded output. There is no
  // further dot, since no stored copy follows.
  EXPECT_EQ(p.console, "\nten .***.");
  EXPECT_LE(p.data.size(), 10u);
  EXPECT_EQ(static_cast<std::size_t>(p.record.record_length), 24 + 3 + p.data.size());
  const Bytes file = test::ToBytes("aaaaaaaaaa");
  const test::Parameters prm = test::ChooseParameters(file);
  // The expected data is built by the test helpers in the same steps: choose the escape and the
  // shortest match, march the file, then code the stream.
  EXPECT_EQ(test::ToBytes(p.data), test::Code(test::March(file, prm.escape, prm.min_match), prm.escape, prm.min_match));
  EXPECT_TRUE(Unpack(p.archive, "TEN") == "aaaaaaaaaa");
}

// Coded data longer than the file: the record is stored and nothing of the coded attempt
// is left; the console shows the marks of both attempts.
TEST_F(PackFileTest, FallbackToStoredLeavesNothingOfTheCodedAttempt) {
  for (std::size_t n : {10u, 5000u, 20000u}) {
    const std::string content = test::Noise(n, static_cast<unsigned>(n));
    const Packed p = Pack("r.bin", content, "before");
    const Bytes file = test::ToBytes(content);
    const test::Parameters prm = test::ChooseParameters(file);
    const Bytes stream = test::March(file, prm.escape, prm.min_match);
    const Bytes coded = test::Code(stream, prm.escape, prm.min_match);
    // Guards the premise: if the coded form were not longer than the file, there would be no
    // fallback to look at.
    ASSERT_GT(coded.size(), n);
    // Each count is rounded up to whole blocks: 8192 bytes of stream, 4096 of coded output and
    // 4096 of the stored copy. For 5000 bytes the copy gives (5000 + 4095) / 4096 = 2 dots.
    const std::string marks = std::string((stream.size() + 8191) / 8192, '.') + "***" +
                              std::string((coded.size() + 4095) / 4096, '.') + std::string((n + 4095) / 4096, '.');
    EXPECT_EQ(p.console, "\nr.bin " + marks);
    EXPECT_EQ(p.record.method, kMethodStored);
    EXPECT_EQ(p.record.record_length, static_cast<std::int32_t>(24 + 5 + n));
    // The 29 bytes taken from the result itself are the header and the name R.BIN, which are
    // checked by field above. The comparison covers the archive to its end, so a tail left from
    // the longer coded attempt would fail it.
    EXPECT_EQ(p.archive, "before" + p.archive.substr(6, 29) + content);
    EXPECT_EQ(p.record.checksum, ChecksumOf(file));
  }
}

TEST_F(PackFileTest, CodedRecordsAndTheirMarks) {
  std::string text;
  std::minstd_rand rng(4);
  while (text.size() < 150000) text += std::string(" the packer and the window ").substr(rng() % 5, 4 + rng() % 20);
  const Packed p = Pack("TEXT.TXT", text);
  ASSERT_EQ(p.record.method, kMethodMarched);
  const Bytes file = test::ToBytes(text);
  const test::Parameters prm = test::ChooseParameters(file);
  const Bytes stream = test::March(file, prm.escape, prm.min_match);
  const Bytes coded = test::Code(stream, prm.escape, prm.min_match);
  EXPECT_EQ(test::ToBytes(p.data), coded);
  // A coded record that is kept shows no marks of a copy, unlike the fallback above.
  EXPECT_EQ(p.console, "\nTEXT.TXT " + std::string((stream.size() + 8191) / 8192, '.') + "***" +
                           std::string((coded.size() + 4095) / 4096, '.'));
  EXPECT_EQ(p.record.initial_size, static_cast<std::int32_t>(text.size()));
  EXPECT_EQ(p.record.checksum, ChecksumOf(file));
  EXPECT_TRUE(Unpack(p.archive, "TEXT.TXT") == text);

  // The same record when the intermediate stream goes to a temporary file.
  const Packed spilled = Pack("TEXT.TXT", text, "", 1000);
  // Whole archives can be compared because Pack sets a fixed time on the source. The equal console
  // text below means that a small bound adds no marks.
  EXPECT_EQ(spilled.archive, p.archive);
  EXPECT_EQ(spilled.console, p.console);
}

TEST_F(PackFileTest, TimeStampAndStoredName) {
  WriteHostFile("readme.txt", "hello, world");
  struct timespec times[2] = {};
  struct tm t {};
  t.tm_year = 2001 - 1900;
  t.tm_mon = 1;
  t.tm_mday = 3;
  t.tm_hour = 12;
  t.tm_min = 34;
  t.tm_sec = 57;
  t.tm_isdst = -1;
  // mktime takes the fields as local time, with daylight saving left for it to find out, so the
  // expected stamp does not depend on the machine's time zone.
  times[0].tv_sec = times[1].tv_sec = mktime(&t);
  ASSERT_EQ(utimensat(AT_FDCWD, "readme.txt", times, 0), 0);
  HostFile archive = CreateOrTruncate(host_, "A.MKZ");
  ::testing::internal::CaptureStdout();
  PackFile(host_, archive, "readme.txt");
  ::testing::internal::GetCapturedStdout();
  archive.Close();
  const std::string a = ReadHostFile("A.MKZ");
  std::array<std::uint8_t, 24> h;
  std::copy_n(a.begin(), 24, h.begin());
  const FileRecord r = DecodeFileRecord(h);
  // Seconds are kept in steps of two, so 57 becomes 28. The whole field is 24576 + 1088 + 28 =
  // 25692.
  EXPECT_EQ(r.file_time, 12 << 11 | 34 << 5 | 28);
  // Years count from 1980, which makes 2001 the 21, and months from 1, so the tm_mon of 1 above is
  // stored as 2.
  EXPECT_EQ(r.file_date, 21 << 9 | 2 << 5 | 3);
  EXPECT_EQ(a.substr(24, 10), "README.TXT");
  // The directory is dropped and the extension cut to three characters, while the eight letters of
  // the name just fit.
  EXPECT_EQ(MakeStoredName("DIR\\SUB\\longname.text"), "LONGNAME.TEX");
  EXPECT_EQ(MakeStoredName("notes"), "NOTES");
  // Only the Latin letters are raised here; the Cyrillic ones stay in lower case.
  EXPECT_EQ(MakeStoredName(Cp866("x\\файл.txt")), Cp866("файл.TXT"));
}

TEST_F(PackFileTest, SourceThatCannotBeReadLeavesNoRecord) {
  WriteHostFile("ARC.MKZ", "old records");
  HostFile archive = OpenForReadWrite(host_, "ARC.MKZ");
  // The old content is 11 bytes long, so a record would be appended right behind it.
  ASSERT_TRUE(archive.Seek(11));
  ProgramExit e = PackFails(archive, "MISSING.TXT");
  EXPECT_EQ(e.status, 10);
  EXPECT_EQ(e.message, ExitMessage(ExitReason::kSourceNotFound, "MISSING.TXT"));
  EXPECT_EQ(ReadHostFile("ARC.MKZ"), "old records");

  // Only a plain file is a source.
  std::filesystem::create_directory("DIR");
  // Set again, so that the second case starts at the same place wherever the first failure left
  // the archive.
  ASSERT_TRUE(archive.Seek(11));
  e = PackFails(archive, "DIR");
  EXPECT_EQ(e.status, 10);
  EXPECT_EQ(e.message, ExitMessage(ExitReason::kSourceNotFound, "DIR"));
  EXPECT_EQ(ReadHostFile("ARC.MKZ"), "old records");
}

TEST_F(PackFileTest, SizeLimits) {
  WriteHostFile("ARC.MKZ", "");
  HostFile archive = OpenForReadWrite(host_, "ARC.MKZ");
  // A source of 2 GiB is refused before anything is written.
  {
    const int fd = open("BIG", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Growing the file by its size alone makes it 2^31 bytes, one more than 0x7FFFFFFF, without
    // writing any data.
    ASSERT_EQ(ftruncate(fd, off_t{1} << 31), 0);
    close(fd);
  }
  ProgramExit e = PackFails(archive, "BIG");
  EXPECT_EQ(e.status, 10);
  EXPECT_EQ(e.message, Cp866("Файл больше 2 Гбайт: BIG"));
  EXPECT_EQ(archive.Size(), 0);
  std::filesystem::remove("BIG");

  // An archive that would pass 2 GiB keeps what it had: here the header and the name
  // still fit, the data does not.
  const std::int64_t near = 0x7FFFFFFF - 40;
  ASSERT_TRUE(archive.Seek(near));
  // Truncating at the position set above stretches the empty archive to that size without writing
  // it out.
  ASSERT_TRUE(archive.Truncate());
  WriteHostFile("SMALL.TXT", "0123456789abcdef");
  e = PackFails(archive, "SMALL.TXT");
  EXPECT_EQ(e.status, 3);
  EXPECT_EQ(e.message, Cp866("Архив не может быть больше 2 Гбайт!"));
  // The header and the name may have been written before the data failed, so the size has to be
  // back where it was.
  EXPECT_EQ(archive.Size(), near);
}

TEST_F(PackFileTest, ShortArchiveWrite) {
  // The device opens normally but fails writes with a full disk, which brings the error up in the
  // middle of packing and not at the open.
  HostFile full(open("/dev/full", O_WRONLY | O_CLOEXEC));
  if (!full.IsOpen()) GTEST_SKIP() << "no /dev/full";
  WriteHostFile("A.TXT", "some bytes to pack");
  const ProgramExit e = PackFails(full, "A.TXT");
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.message, Cp866("Не могу записать на диск!"));
}

// Every file comes back whole through the unpacker.
TEST_F(PackFileTest, RoundTripsThroughTheUnpacker) {
  // The names are in capitals and short enough to be stored unchanged, as Unpack looks the file up
  // under the name given here.
  std::vector<std::pair<std::string, std::string>> files = {
      {"ZEROS", std::string(300000, '\0')},
      {"RANDOM", test::Noise(70000, 1)},
      {"TWO", [] {
         std::minstd_rand rng(2);
         std::string s(100000, 'a');
         for (char& c : s) c = "ab"[rng() % 2];
         return s;
       }()},
      {"PATTERN", [] {
         std::minstd_rand rng(3);
         // Both words are 8 bytes long, so the rare replacement breaks a repeat without shifting
         // the text behind it.
         std::string s;
         while (s.size() < 200000) s += rng() % 300 ? "pattern " : "mutation";
         return s;
       }()},
  };
  for (const std::filesystem::path& path : test::CorpusPaths()) {
    std::ifstream in(path, std::ios::binary);
    // The corpus files can share one name, since each is packed into a new archive and its
    // unpacked copy is removed before the next.
    files.emplace_back("CORPUS", std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
  for (const auto& [name, content] : files) {
    const Packed p = Pack(name, content);
    // Compared as a plain condition, so a failure prints the name and the size and not the
    // contents.
    ASSERT_TRUE(Unpack(p.archive, name) == content) << name << " " << content.size();
  }
}

}  // namespace
}  // namespace mekzo
