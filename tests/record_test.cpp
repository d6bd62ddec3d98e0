// Reading records: what a valid record gives, and every malformed one refused as a bad archive.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "archive/record.h"
#include "archive/replace_archive.h"
#include "record_bytes.h"
#include "record_fixture.h"

namespace mekzo::test {
namespace {

using RecordTest = ArchiveTest;

// Only the stated length is overridden; name, extra and data keep their true sizes. With the
// default arguments the bytes really take 24 + 5 + 2 = 31, so the header disagrees with what lies
// behind it for every other value.
std::string WithLength(std::int32_t record_length, const std::string& name = "A.TXT", const std::string& extra = "") {
  FileRecordFields fields;
  fields.name = name;
  fields.extra = extra;
  fields.data = "xy";
  fields.record_length = record_length;
  return FileRecordBytes(fields);
}

// A directory record takes 10 bytes and its name, so 34 gives 44 bytes and 35 gives 45. The length
// byte matches the name, which leaves the size itself as the only thing under test.
std::string DirWithNameLength(std::size_t n) { return DirRecordBytes(std::string(n, 'D')); }

// Several cases sit one step beyond a limit. The record of DOC takes 13 bytes and is cut to 12; a
// stated length of 28 is one less than the 29 that header and A.TXT need. In the overflow case the
// second record begins at 29, and 29 + 2147483647 no longer fits a signed 32-bit position.
TEST_F(RecordTest, MalformedRecordsAreABadArchive) {
  struct Case {
    // Names the case in the failure message, since all cases share one expectation.
    const char* what;
    std::string bytes;
  } cases[] = {
      {"three bytes", "ZMk"},
      {"cut-off file header", StoredFile("A.TXT", "abc").substr(0, 20)},
      {"cut-off file name", StoredFile("A.TXT", "").substr(0, 27)},
      {"cut-off directory name", DirRecordBytes("DOC").substr(0, 12)},
      {"bad magic", "ZMK" + StoredFile("A.TXT", "abc").substr(3)},
      {"bad magic at the first byte", "Xmkd"},
      {"unknown kind", "ZMkQ" + std::string(40, '\0')},
      {"unknown kind, short", "ZMkf"},
      {"file name of 21 characters", StoredFile(std::string(21, 'N'), "abc")},
      {"file name of 255 characters", StoredFile(std::string(255, 'N'), "")},
      {"directory name that does not fit the header read", DirWithNameLength(35)},
      {"negative record length", WithLength(-2)},
      {"most negative record length", WithLength(std::numeric_limits<std::int32_t>::min())},
      {"zero record length", WithLength(0)},
      {"record shorter than its header and name", WithLength(24 + 5 - 1)},
      {"record shorter than its header, name and extra", WithLength(24 + 5 + 3 - 1, "A.TXT", "xyz")},
      {"record ending past a 32-bit position",
       StoredFile("A.TXT", "") + WithLength(std::numeric_limits<std::int32_t>::max())},
      {"bad record after good ones", StoredFile("A.TXT", "abc") + DirRecordBytes("DOC") + "ZMkx"},
  };
  for (const Case& c : cases) {
    // Open replaces the fixture's Program, so the reference from the case before is dead from here
    // on.
    Program& program = Open(c.bytes);
    RecordCursor cursor;
    // The whole archive is walked because the bad record may lie behind good ones. A walk that
    // reaches the end without a refusal gives 0 and fails the case.
    const int status = StatusOf([&] {
      for (ReadRecord(OldArchiveOf(program), cursor); !cursor.at_end;) NextRecord(OldArchiveOf(program), cursor);
    });
    EXPECT_EQ(status, 1) << c.what;
  }
}

TEST_F(RecordTest, ValidRecords) {
  FileRecordFields fields;
  fields.name = std::string(20, 'N');  // the longest name a record can bear
  fields.extra = "note";
  fields.data = "abcdef";
  // Differs from the 6 bytes of data, so the cursor must report the header's field and not a size
  // worked out from the record.
  fields.initial_size = 1000;
  // Not the checksum of the data: reading a record reports the value without checking it. The set
  // top bit shows that it stays unsigned.
  fields.checksum = 0x89ABCDEF;
  fields.time = DosTime(9, 5, 4);
  fields.date = DosDate(1990, 3, 5);
  fields.method = kMethodMarched;
  const std::string file = FileRecordBytes(fields);
  const std::string dir = DirWithNameLength(34);  // 44 bytes: cut to 20 characters
  Program& program = Open(file + dir + DirEndBytes());

  RecordCursor cursor;
  ReadRecord(OldArchiveOf(program), cursor);
  EXPECT_EQ(cursor.kind, RecordKind::kFile);
  EXPECT_EQ(cursor.name, fields.name);
  EXPECT_EQ(cursor.length, static_cast<std::int64_t>(file.size()));
  EXPECT_EQ(cursor.initial_size, 1000);
  EXPECT_EQ(cursor.checksum, 0x89ABCDEFu);
  // The date fills the upper half, so that comparing stamps as numbers compares dates before
  // times.
  EXPECT_EQ(cursor.stamp, std::uint32_t{fields.date} << 16 | fields.time);
  EXPECT_EQ(cursor.method, kMethodMarched);
  EXPECT_EQ(cursor.version, kRecordVersion);

  NextRecord(OldArchiveOf(program), cursor);
  EXPECT_EQ(cursor.kind, RecordKind::kDirectory);
  EXPECT_EQ(cursor.name, std::string(20, 'D'));
  // The name is cut but the length is not: the next record is found at 54 + 44 = 98, which a
  // shortened length would miss.
  EXPECT_EQ(cursor.length, 44);
  EXPECT_EQ(cursor.position, static_cast<std::int64_t>(file.size()));

  NextRecord(OldArchiveOf(program), cursor);
  EXPECT_EQ(cursor.kind, RecordKind::kDirectoryEnd);
  EXPECT_EQ(cursor.name, "");
  // A stored end mark and the end of the archive share one kind; only at_end tells them apart.
  EXPECT_FALSE(cursor.at_end);

  NextRecord(OldArchiveOf(program), cursor);
  EXPECT_EQ(cursor.kind, RecordKind::kDirectoryEnd);
  EXPECT_TRUE(cursor.at_end);
  NextRecord(OldArchiveOf(program), cursor);  // past the end stays the end
  EXPECT_TRUE(cursor.at_end);
}

// Small records are walked from what one read takes ahead: heads at every offset from
// the end of such a read, a large record after them, and a damaged head far behind the
// first read are read as they lie in the archive.
TEST_F(RecordTest, AWalkOverManyRecordsReadsEveryHeadAsItIs) {
  std::string archive;
  std::vector<std::int64_t> positions;
  for (int i = 0; i < 700; ++i) {
    positions.push_back(static_cast<std::int64_t>(archive.size()));
    // Data sizes run from 97 to 197 bytes, so record lengths vary and the heads do not fall at
    // regular distances.
    archive += StoredFile("F" + std::to_string(i) + ".TXT", std::string(static_cast<std::size_t>(97 + i % 101), static_cast<char>('a' + i % 26)));
  }
  positions.push_back(static_cast<std::int64_t>(archive.size()));
  archive += StoredFile("LARGE.BIN", std::string(70000, 'L'));
  positions.push_back(static_cast<std::int64_t>(archive.size()));
  archive += StoredFile("AFTER.TXT", "after");
  Program& program = Open(archive + DirEndBytes());
  RecordCursor cursor;
  ReadRecord(OldArchiveOf(program), cursor);
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const std::string name = i < 700 ? "F" + std::to_string(i) + ".TXT" : i == 700 ? "LARGE.BIN" : "AFTER.TXT";
    // ASSERT rather than EXPECT, because after one wrong step every later record would mismatch
    // too.
    ASSERT_EQ(cursor.position, positions[i]);
    ASSERT_EQ(cursor.name, name);
    NextRecord(OldArchiveOf(program), cursor);
  }
  EXPECT_EQ(cursor.kind, RecordKind::kDirectoryEnd);

  std::string damaged = archive;
  // Spoils the first magic byte of record 650 and leaves all lengths alone, so the walk still
  // arrives exactly there.
  damaged[static_cast<std::size_t>(positions[650])] = 'X';
  Program& bad = Open(damaged + DirEndBytes());
  RecordCursor walk;
  ReadRecord(OldArchiveOf(bad), walk);
  // The step from record 649 must end the program. Were the damaged head accepted, the loop would
  // stop by its condition and the status would be 0.
  EXPECT_EQ(StatusOf([&] {
              while (walk.position < positions[650]) NextRecord(OldArchiveOf(bad), walk);
            }),
            1);
  // Also shows that the cursor's position moves on before the head is checked.
  EXPECT_EQ(walk.position, positions[650]);  // the walk stopped at the damaged head
}

TEST_F(RecordTest, AnEmptyFileIsAnEmptyArchive) {
  Program& program = Open("");
  RecordCursor cursor;
  ReadRecord(OldArchiveOf(program), cursor);
  // No bytes at all is a proper end, while a rest of three bytes is refused as malformed.
  EXPECT_TRUE(cursor.at_end);
  EXPECT_EQ(cursor.kind, RecordKind::kDirectoryEnd);
}

TEST_F(RecordTest, SelfExtractingArchivesBeginBehindTheStub) {
  const std::string stub(1850, 'S');
  {
    Program& program = Open(stub + StoredFile("A.TXT", "abc"), "ARC.EXE");
    RecordCursor cursor;
    ReadRecord(OldArchiveOf(program), cursor);
    // Positions count from the start of the file, stub included.
    EXPECT_EQ(cursor.position, 1850);
    EXPECT_EQ(cursor.name, "A.TXT");
  }
  {
    Program& program = Open(std::string(1849, 'S'), "ARC.EXE");  // shorter than the stub: empty
    RecordCursor cursor;
    ReadRecord(OldArchiveOf(program), cursor);
    EXPECT_TRUE(cursor.at_end);
  }
  {
    // Without a stub in front, offset 1850 falls inside the data.
    Program& program = Open(StoredFile("A.TXT", std::string(4000, 'x')), "ARC.EXE");
    RecordCursor cursor;
    // The record's data spans offsets 29 to 4028, so the bytes at 1850 are 'x' and fail as a
    // magic.
    EXPECT_EQ(StatusOf([&] { ReadRecord(OldArchiveOf(program), cursor); }), 1);
  }
}

TEST_F(RecordTest, RangeCopies) {
  std::string old_bytes;
  // Neighbouring bytes differ by 7 modulo 256, so a copy that starts or ends one byte off shows.
  for (int i = 0; i < 70000; ++i) old_bytes += static_cast<char>(i * 7);
  Program& program = Open(old_bytes);
  CreateNewArchive(program);
  const OldArchive from = OldArchiveOf(program);
  const NewArchive to = NewArchiveOf(program);
  CopyArchiveRange(from, to, 5, 5);      // empty
  CopyArchiveRange(from, to, 9, 3);      // backwards: nothing
  CopyArchiveRange(from, to, 1, 66000);  // more than one chunk
  WriteDirRecord(to, "DOC");
  WriteDirEndRecord(to);
  // The end offset is exclusive: this copies the last 10 bytes, behind the two records just
  // written, as output follows the order of the calls.
  CopyArchiveRange(from, to, 69990, 70000);
  program.new_archive_file.Close();
  EXPECT_EQ(dir_.Read(program.new_archive_name),
            old_bytes.substr(1, 65999) + DirRecordBytes("DOC") + DirEndBytes() + old_bytes.substr(69990));

  CreateNewArchive(program);
  // Asks for 1001 bytes where 1000 are left; a short source ends the program instead of giving a
  // shorter copy.
  EXPECT_EQ(StatusOf([&] { CopyArchiveRange(from, NewArchiveOf(program), 69000, 70001); }), 1);  // past the end
}

}  // namespace
}  // namespace mekzo::test
