// UnpackFile on real files: the console line of every outcome, the temporary file, the
// final rename and the replace question, names from the archive, the time stamp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "archive/unpack_file.h"
#include "format/checksum.h"
#include "host/host.h"
#include "host_temp_dir.h"
#include "record_bytes.h"
#include "unpack_stream.h"

namespace mekzo {
namespace {

using test::FileRecordFields;
using test::FileRecordBytes;
using test::HostExists;
using test::ReadHostFile;
using test::WriteHostFile;

using test::ChecksumOfText;

// A stored record whose checksum is right.
FileRecordFields Stored(const std::string& name, const std::string& data) {
  FileRecordFields f = test::CheckedFields(name, data);
  f.time = test::DosTime(12, 34, 56);
  f.date = test::DosDate(2001, 2, 3);
  return f;
}

// Puts a pipe holding `keys` in place of standard input while it lives.
class KeysOnStdin {
 public:
  explicit KeysOnStdin(const std::string& keys) : saved_(dup(STDIN_FILENO)) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(write(fds[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    close(fds[1]);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
  }
  ~KeysOnStdin() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

class UnpackFileTest : public test::HostTempDir {
 protected:
  // The console lines as a terminal shows them, spinner and all; off a terminal the
  // spinner is left out.
  UnpackFileTest() { SetConsoleTerminal(true); }
  ~UnpackFileTest() override { SetConsoleTerminal(std::nullopt); }

  // Unpacks the first record of `archive` into `dir`; returns what the console shows.
  std::string Unpack(const std::string& archive, const std::string& dir = "", bool* result = nullptr) {
    WriteHostFile("ARC.MKZ", archive);
    HostFile file = OpenForReading(host_, "ARC.MKZ");
    EXPECT_TRUE(file.IsOpen());
    ::testing::internal::CaptureStdout();
    const bool ok = UnpackFile(host_, file, dir, spinner_, extractor_);
    ConsoleFlush();
    if (result != nullptr) *result = ok;
    return ::testing::internal::GetCapturedStdout();
  }

  HostState host_;
  Spinner spinner_;
  Extractor extractor_;
};

TEST_F(UnpackFileTest, StoredFilesGetTheirNameDataAndTimeStamp) {
  bool ok = false;
  EXPECT_EQ(Unpack(FileRecordBytes(Stored("HELLO.TXT", "hello")), "", &ok), "\nHELLO.TXT  o\bOK");
  EXPECT_TRUE(ok);
  EXPECT_EQ(ReadHostFile("HELLO.TXT"), "hello");
  EXPECT_FALSE(HostExists("!!!!!!!!"));
  struct stat st {};
  ASSERT_EQ(stat("HELLO.TXT", &st), 0);
  EXPECT_EQ(DosStampFromUnixTime(st.st_mtime), std::uint32_t{test::DosDate(2001, 2, 3)} << 16 | test::DosTime(12, 34, 56));

  // An empty file: one flush of nothing, the checksum 0.
  EXPECT_EQ(Unpack(FileRecordBytes(Stored("EMPTY", ""))), "\nEMPTY  .\bOK");
  EXPECT_EQ(ReadHostFile("EMPTY"), "");
}

TEST_F(UnpackFileTest, OffATerminalTheLineHasNoSpinner) {
  SetConsoleTerminal(false);
  EXPECT_EQ(Unpack(FileRecordBytes(Stored("A", std::string(3 * 4096 + 1, 'a')))), "\nA  OK");
  FileRecordFields f = Stored("B.TXT", "data");
  f.checksum ^= 1;
  EXPECT_EQ(Unpack(FileRecordBytes(f)), "\nB.TXT  \nFile failed CRC-32 check !OK");
  // The spinner still turned: on a terminal it would go on from there.
  EXPECT_EQ(spinner_.index, (3 + 5) % 6);
}

TEST_F(UnpackFileTest, ChecksumMismatchWarnsAndKeepsTheFile) {
  FileRecordFields f = Stored("A.TXT", "data");
  f.checksum ^= 1;
  bool ok = false;
  EXPECT_EQ(Unpack(FileRecordBytes(f), "", &ok), "\nA.TXT  o\b\nFile failed CRC-32 check !OK");
  EXPECT_FALSE(ok);  // kept, but not a file extracted whole and checked
  EXPECT_EQ(ReadHostFile("A.TXT"), "data");
}

TEST_F(UnpackFileTest, RecordChecks) {
  struct Case {
    const char* what;
    std::string record;
    std::string console;
  };
  FileRecordFields v17 = Stored("V.TXT", "x");
  FileRecordFields v18 = v17;
  std::string v17_bytes = FileRecordBytes(v17), v18_bytes = FileRecordBytes(v18);
  v17_bytes[21] = 17;
  v18_bytes[21] = 18;
  std::string bad_magic = FileRecordBytes(Stored("M.TXT", "x"));
  bad_magic[3] = 'X';
  FileRecordFields method2 = Stored("C.TXT", "x");
  method2.method = 2;
  std::string cut_bytes = FileRecordBytes(Stored("CUT.TXT", "0123456789"));
  cut_bytes.resize(cut_bytes.size() - 3);
  std::string negative = FileRecordBytes(Stored("N.TXT", "x"));
  negative[11] = '\x80';  // initial_size below 0
  const Case cases[] = {
      {"version 17", v17_bytes, "\nV.TXT  o\bOK"},
      {"version 18", v18_bytes, "\nV.TXTCan not unpack by this version\n"},
      {"bad magic", bad_magic, "\nM.TXTBad signature: it is not an archive\n"},
      {"method 2", FileRecordBytes(method2), "\nC.TXT  UnKnown packing method: may be bad archive\n"},
      {"data beyond the record", FileRecordBytes([] {
         FileRecordFields f = Stored("SHORT.TXT", "0123456789");
         f.record_length = 24 + 9 + 10 - 3;  // the data would run on past the record
         return f;
       }()),
       "\nSHORT.TXT  Eof occured: can not read\n"},
      {"negative record length", FileRecordBytes([] {
         FileRecordFields f = Stored("NEG.TXT", "0123456789");
         f.record_length = -100;
         return f;
       }()),
       "\nNEG.TXT  Eof occured: can not read\n"},
      {"data cut short", cut_bytes, "\nCUT.TXT  Eof occured: can not read\n"},
      {"negative size", negative, "\nN.TXT  Can not unpack: bad archive\n"},
      {"header cut short", std::string("ZMkF\x10\0\0\0", 8), "Eof occured: can not read\n"},
      {"name cut short", FileRecordBytes(Stored("LONGNAME.TXT", "")).substr(0, 30), "Eof occured: can not read\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove("!!!!!!!!");
    Spinner fresh;
    spinner_ = fresh;
    bool ok = true;
    EXPECT_EQ(Unpack(c.record, "", &ok), c.console) << c.what;
    EXPECT_EQ(ok, c.console.ends_with("OK")) << c.what;
    // Whatever went wrong, nothing of the unfinished file stays.
    EXPECT_FALSE(HostExists("!!!!!!!!")) << c.what;
  }
}

TEST_F(UnpackFileTest, ExtraTextComesBeforeTheName) {
  FileRecordFields f = Stored("E.TXT", "e");
  f.extra = "Made by hand";
  EXPECT_EQ(Unpack(FileRecordBytes(f)), "\nMade by hand\nE.TXT  o\bOK");
  EXPECT_EQ(ReadHostFile("E.TXT"), "e");
}

TEST_F(UnpackFileTest, SpinnerTurnsOncePerBlockAndGoesOnAcrossFiles) {
  // 4096 bytes: one block, flushed at the end. 4097: two. The index carries on through
  // ".oOOo." from where the last file left it.
  EXPECT_EQ(Unpack(FileRecordBytes(Stored("A", std::string(4096, 'a')))), "\nA  o\bOK");
  EXPECT_EQ(Unpack(FileRecordBytes(Stored("B", std::string(4097, 'b')))), "\nB  .\b.\bOK");
  EXPECT_EQ(Unpack(FileRecordBytes(Stored("C", std::string(3 * 4096 + 1, 'c')))), "\nC  o\bO\bO\bo\bOK");
  EXPECT_EQ(ReadHostFile("C"), std::string(3 * 4096 + 1, 'c'));
}

TEST_F(UnpackFileTest, ReplaceQuestion) {
  const std::string record = FileRecordBytes(Stored("OLD.TXT", "new"));
  const std::string asked = "\nOLD.TXT  o\b- File already exists. Delete ? (y,n) ";

  WriteHostFile("OLD.TXT", "old");
  {
    KeysOnStdin keys("n");
    EXPECT_EQ(Unpack(record), asked + "No  OK");
  }
  EXPECT_EQ(ReadHostFile("OLD.TXT"), "old");
  EXPECT_FALSE(HostExists("!!!!!!!!"));  // a declined file leaves nothing behind

  spinner_ = Spinner{};
  {
    KeysOnStdin keys("");  // end of input is no
    EXPECT_EQ(Unpack(record), asked + "No  OK");
  }

  spinner_ = Spinner{};
  {
    KeysOnStdin keys("Y");
    EXPECT_EQ(Unpack(record), asked + "Yes OK");
  }
  EXPECT_EQ(ReadHostFile("OLD.TXT"), "new");
  EXPECT_FALSE(HostExists("!!!!!!!!"));

  spinner_ = Spinner{};
  WriteHostFile("OLD.TXT", "kept");
  chmod("OLD.TXT", 0444);  // read-only: delete refuses it, as DOS does
  {
    KeysOnStdin keys("y");
    bool ok = false;
    EXPECT_EQ(Unpack(record, "", &ok), asked + "Yes - Can not Delete !OK");
    EXPECT_FALSE(ok);  // the user wanted the new file, and it is not there
  }
  EXPECT_EQ(ReadHostFile("OLD.TXT"), "kept");
  EXPECT_FALSE(HostExists("!!!!!!!!"));
}

TEST_F(UnpackFileTest, OutputDirectoryIsUsedWhole) {
  std::filesystem::create_directory("OUT");
  std::filesystem::create_directory("MY DIR");
  EXPECT_EQ(Unpack(FileRecordBytes(Stored("A.TXT", "1")), "OUT"), "\nOUT\\A.TXT  o\bOK");
  EXPECT_EQ(ReadHostFile("OUT/A.TXT"), "1");
  spinner_ = Spinner{};
  EXPECT_EQ(Unpack(FileRecordBytes(Stored("B.TXT", "2")), "MY DIR\\"), "\nMY DIR\\B.TXT  o\bOK");
  EXPECT_EQ(ReadHostFile("MY DIR/B.TXT"), "2");
  // No drive letters on this host.
  spinner_ = Spinner{};
  EXPECT_EQ(Unpack(FileRecordBytes(Stored("C.TXT", "3")), "A:"), "\nA:C.TXT  Can not create file\n");
  // A path longer than the host allows is refused, never cut.
  spinner_ = Spinner{};
  const std::string deep(5000, 'D');
  EXPECT_EQ(Unpack(FileRecordBytes(Stored("D.TXT", "4")), deep), "\n" + deep + "\\D.TXT  Can not create file\n");
}

TEST_F(UnpackFileTest, UnsafeNamesAreRefused) {
  std::filesystem::create_directory("OUT");
  const std::vector<std::string> names = {"..\\ESCAPE", "../ESCAPE", "..", ".", "", "A:B",
                                         std::string("X\x01Y", 3), std::string("NUL\0", 4)};
  for (const std::string& name : names) {
    spinner_ = Spinner{};
    const std::string shown = name == std::string("X\x01Y", 3) ? "X?Y" : name == std::string("NUL\0", 4) ? "NUL?" : name;
    bool ok = true;
    EXPECT_EQ(Unpack(FileRecordBytes(Stored(name, "evil")), "OUT", &ok), "\nOUT\\" + shown + "  Can not create file\n") << name;
    EXPECT_FALSE(ok);
  }
  EXPECT_FALSE(HostExists("ESCAPE"));
  EXPECT_FALSE(HostExists("OUT/!!!!!!!!"));
}

TEST_F(UnpackFileTest, NothingIsWrittenThroughASymbolicLink) {
  WriteHostFile("TARGET", "precious");
  std::filesystem::create_directory("OUT");
  ASSERT_EQ(symlink("../TARGET", "OUT/!!!!!!!!"), 0);
  // The link is left as it is, and the data goes through a temporary of another name.
  EXPECT_EQ(Unpack(FileRecordBytes(Stored("A.TXT", "new")), "OUT"), "\nOUT\\A.TXT  o\bOK");
  EXPECT_EQ(ReadHostFile("TARGET"), "precious");
  EXPECT_TRUE(std::filesystem::is_symlink("OUT/!!!!!!!!"));
  EXPECT_EQ(ReadHostFile("OUT/A.TXT"), "new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("OUT"), {}), 2);

  // A link in the way of the final name is never written through: the rename refuses
  // it, and deleting it removes the link alone.
  std::filesystem::remove("OUT/!!!!!!!!");
  ASSERT_EQ(symlink("../TARGET", "OUT/B.TXT"), 0);
  spinner_ = Spinner{};
  {
    KeysOnStdin keys("y");
    EXPECT_EQ(Unpack(FileRecordBytes(Stored("B.TXT", "new")), "OUT"),
              "\nOUT\\B.TXT  o\b- File already exists. Delete ? (y,n) Yes OK");
  }
  EXPECT_EQ(ReadHostFile("TARGET"), "precious");
  EXPECT_FALSE(std::filesystem::is_symlink("OUT/B.TXT"));
  EXPECT_EQ(ReadHostFile("OUT/B.TXT"), "new");
}

TEST_F(UnpackFileTest, NameOfTheTemporaryFileItself) {
  EXPECT_EQ(Unpack(FileRecordBytes(Stored("!!!!!!!!", "kept"))), "\n!!!!!!!!  o\bOK");
  EXPECT_EQ(ReadHostFile("!!!!!!!!"), "kept");
}

TEST_F(UnpackFileTest, MarchedRecords) {
  FileRecordFields f;
  f.name = "AB.TXT";
  f.method = kMethodMarched;
  f.initial_size = 3;
  f.data = std::string("\xC8\xCD\x84\x8C\x01\x88", 6);  // a, the escape byte #, b
  f.checksum = ChecksumOfText("a#b");
  EXPECT_EQ(Unpack(FileRecordBytes(f)), "\nAB.TXT  o\bOK");
  EXPECT_EQ(ReadHostFile("AB.TXT"), "a#b");

  // A copy longer than what remains: all-raw, escape 0, then the escape symbol 0 with
  // the length code 5 at distance 1, for a file of 3 bytes.
  f.name = "BAD.TXT";
  const auto bits = test::Bits({{1, 1}, {1, 1}, {0, 8}, {0, 1}, {2, 3}, {'a', 8}, {0, 8}, {5, 8}, {1, 8}, {0, 8}});
  f.data.assign(bits.begin(), bits.end());
  spinner_ = Spinner{};
  EXPECT_EQ(Unpack(FileRecordBytes(f)), "\nBAD.TXT  Can not unpack: bad archive\n");
  EXPECT_FALSE(HostExists("BAD.TXT"));
}

}  // namespace
}  // namespace mekzo
