// The file services with DOS semantics, on real files in a scratch directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host.h"
#include "host_temp_dir.h"

namespace mekzo {
namespace {

using test::HostTempDir;
using test::HostExists;
using test::HostMode;
using test::ReadHostFile;
using test::WriteHostFile;
using HostFiles = HostTempDir;

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Reads from the current position, so callers seek back after writing, and returns 4096 bytes at
// most. A failed read marks the test as failed and gives an empty string.
std::string ReadAll(HostFile& file) {
  std::vector<std::uint8_t> buffer(4096);
  const std::int64_t n = file.ReadFull(buffer);
  EXPECT_GE(n, 0);
  // The lower bound of 0 keeps a result of -1 from forming an iterator before the start of the
  // buffer.
  return std::string(buffer.begin(), buffer.begin() + std::max<std::int64_t>(n, 0));
}

// Asks the listing the run holds, not the disk. The comparison is exact, so the name must be
// spelled as the listing has it; a directory that cannot be listed gives false, like a missing
// name.
bool Listed(HostState& host, std::string_view dir, std::string_view dos_name) {
  const std::vector<DirEntry>* entries = ListDirectory(host, dir);
  if (entries == nullptr) return false;
  for (const DirEntry& e : *entries) {
    if (e.dos_name == dos_name) return true;
  }
  return false;
}

TEST_F(HostFiles, HandleReadsWritesSeeksAndTruncates) {
  HostState host;
  HostFile file = CreateNewFile(host, "DATA.BIN");
  ASSERT_TRUE(file.IsOpen());
  EXPECT_TRUE(file.Write(Bytes("0123456789")));
  EXPECT_EQ(file.Position(), 10);
  EXPECT_EQ(file.Size(), 10);
  ASSERT_TRUE(file.Seek(4));
  // Truncate takes no length: it cuts at the current position. After the seek to 4, the ten bytes
  // become "0123".
  EXPECT_TRUE(file.Truncate());
  EXPECT_EQ(file.Size(), 4);
  EXPECT_FALSE(file.Seek(-1));
  ASSERT_TRUE(file.Seek(0));
  EXPECT_EQ(ReadAll(file), "0123");
  std::uint8_t byte = 0;
  EXPECT_EQ(file.Read({&byte, 1}), 0);  // end of file
  EXPECT_TRUE(file.Sync());
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.Close());
  EXPECT_EQ(ReadHostFile("DATA.BIN"), "0123");

  HostFile reader = OpenForReading(host, "data.bin");
  ASSERT_TRUE(reader.IsOpen());
  EXPECT_FALSE(reader.Write(Bytes("x")));  // opened for reading only
  // The descriptor has one owner: the move hands it over and leaves the source closed.
  HostFile moved = std::move(reader);
  EXPECT_FALSE(reader.IsOpen());
  // The refused write above did not move the position, so the read still starts at the first byte.
  EXPECT_EQ(ReadAll(moved), "0123");
}

TEST_F(HostFiles, OpenRefusesWhatIsNotAPlainFile) {
  HostState host;
  ASSERT_EQ(mkdir("sub", 0777), 0);
  // A plain open of a FIFO for reading waits until some process opens it for writing, and none
  // does here.
  ASSERT_EQ(mkfifo("pipe", 0666), 0);
  EXPECT_FALSE(OpenForReading(host, "MISSING").IsOpen());
  EXPECT_FALSE(OpenForReading(host, "SUB").IsOpen());
  EXPECT_FALSE(OpenForReading(host, "PIPE").IsOpen());  // and it does not hang
  // The empty path stands for the current directory, so it is refused as a directory is.
  EXPECT_FALSE(OpenForReading(host, "").IsOpen());
  EXPECT_FALSE(CreateOrTruncate(host, "PIPE").IsOpen());
  EXPECT_FALSE(OpenForReadWrite(host, "MISSING").IsOpen());
  EXPECT_FALSE(HostExists("MISSING"));
}

TEST_F(HostFiles, CreateNewFailsOnAnExistingName) {
  HostState host;
  WriteHostFile("old.txt", "kept");
  // Makes the run read the directory now. Without this, the check on NEW.TXT below could pass on a
  // first read of the disk and would not show that the held listing was updated.
  EXPECT_TRUE(Listed(host, "", "OLD.TXT"));
  EXPECT_FALSE(CreateNewFile(host, "OLD.TXT").IsOpen());
  EXPECT_EQ(ReadHostFile("old.txt"), "kept");

  // A new name appears in the listing the run already read, under its own name.
  HostFile file = CreateNewFile(host, "NEW.TXT");
  ASSERT_TRUE(file.IsOpen());
  EXPECT_TRUE(HostExists("NEW.TXT"));
  EXPECT_TRUE(Listed(host, "", "NEW.TXT"));
  EXPECT_TRUE(FileExists(host, "new.txt"));
}

TEST_F(HostFiles, NoCreateOrWriteFollowsASymbolicLink) {
  HostState host;
  WriteHostFile("target.txt", "precious");
  ASSERT_EQ(symlink("target.txt", "link.txt"), 0);
  // A creating open without O_EXCL follows a dangling link and makes the file it points to. That
  // is why nowhere.txt must still be absent at the end.
  ASSERT_EQ(symlink("nowhere.txt", "dangling.txt"), 0);

  EXPECT_FALSE(CreateOrTruncate(host, "LINK.TXT").IsOpen());
  EXPECT_FALSE(OpenForReadWrite(host, "LINK.TXT").IsOpen());
  EXPECT_FALSE(CreateNewFile(host, "LINK.TXT").IsOpen());
  EXPECT_FALSE(CreateNewFile(host, "DANGLING.TXT").IsOpen());
  EXPECT_FALSE(CreateOrTruncate(host, "DANGLING.TXT").IsOpen());
  EXPECT_EQ(ReadHostFile("target.txt"), "precious");
  EXPECT_FALSE(HostExists("nowhere.txt"));

  // Reading through a link is fine.
  HostFile reader = OpenForReading(host, "LINK.TXT");
  ASSERT_TRUE(reader.IsOpen());
  EXPECT_EQ(ReadAll(reader), "precious");
}

TEST_F(HostFiles, CreateOrTruncateEmptiesAPlainFile) {
  HostState host;
  WriteHostFile("full.txt", "something");
  HostFile file = CreateOrTruncate(host, "FULL.TXT");
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(file.Size(), 0);
  file.Close();
  // The DOS name found the lower-case file and emptied that one, under its own host name.
  EXPECT_EQ(ReadHostFile("full.txt"), "");
  HostFile fresh = CreateOrTruncate(host, "FRESH.TXT");
  ASSERT_TRUE(fresh.IsOpen());
  EXPECT_TRUE(HostExists("FRESH.TXT"));
}

TEST_F(HostFiles, CreatedFilesGetMode0666LessTheUmask) {
  HostState host;
  const mode_t old_mask = umask(027);
  HostFile a = CreateNewFile(host, "A");
  HostFile b = CreateOrTruncate(host, "B");
  std::string unique;
  HostFile c = CreateUniqueFile(host, "", &unique);
  EXPECT_EQ(MakeDirectory(host, "D"), FsStatus::kOk);
  // Put back before the first ASSERT, which could leave the test early and pass the mask on to
  // later tests in the process.
  umask(old_mask);
  ASSERT_TRUE(a.IsOpen() && b.IsOpen() && c.IsOpen());
  // 0666 without the bits of 027 is 0640; for the directory below, 0777 without them is 0750.
  EXPECT_EQ(HostMode("A"), 0640u);
  EXPECT_EQ(HostMode("B"), 0640u);
  // The unique file follows the umask too, unlike one from mkstemp, which would have 0600.
  EXPECT_EQ(HostMode(unique), 0640u);
  EXPECT_EQ(HostMode("D"), 0750u);
}

TEST_F(HostFiles, CreateUniqueMakesDistinctValidNamesInTheGivenDirectory) {
  HostState host;
  ASSERT_EQ(mkdir("Sub Dir", 0777), 0);
  std::set<std::string> names;
  // Two spellings of the current directory and two of "Sub Dir": its long name, and its alias with
  // a trailing backslash.
  for (const std::string_view dir : {"", ".", "SUB DIR", "SUBD~A3Y\\"}) {
    for (int i = 0; i < 3; ++i) {
      std::string dos_path;
      HostFile file = CreateUniqueFile(host, dir, &dos_path);
      ASSERT_TRUE(file.IsOpen()) << dir;
      // Each file holds its own DOS path, so that reading it back below proves the path leads to
      // this very file and not to another of the twelve.
      ASSERT_TRUE(file.Write(Bytes(dos_path)));
      EXPECT_TRUE(names.insert(dos_path).second) << dos_path;
      const std::size_t cut = dos_path.rfind('\\');
      const std::string name = cut == std::string::npos ? dos_path : dos_path.substr(cut + 1);
      EXPECT_EQ(name.size(), 8u) << dos_path;
      for (char ch : name) EXPECT_TRUE((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) << dos_path;
      const bool in_sub = dir.starts_with("SUB");
      // For "" and "." the path is the bare name, with no ".\" in front; for the subdirectory it
      // has a separator.
      EXPECT_EQ(cut != std::string::npos, in_sub) << dos_path;
      // The DOS path it reports names the file it made.
      EXPECT_EQ(ReadHostFile((in_sub ? "Sub Dir/" : "") + name), dos_path);
      EXPECT_TRUE(Listed(host, in_sub ? "SUB DIR" : "", name));
    }
  }
  EXPECT_FALSE(CreateUniqueFile(host, "NO SUCH DIR", nullptr).IsOpen());
}

TEST_F(HostFiles, AnonymousFileLeavesNoName) {
  ASSERT_EQ(mkdir("tmp", 0700), 0);
  const std::string tmp = dir_ + "/tmp";
  const char* old = std::getenv("TMPDIR");
  // Copied, because the pointer from getenv may no longer hold the old value once setenv has run.
  const std::string saved = old != nullptr ? old : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  HostFile file = CreateAnonymousFile();
  // Restored before any ASSERT can leave the test. A variable that was not set is removed again,
  // since an empty one is not the same.
  if (old != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  ASSERT_TRUE(file.IsOpen());
  ASSERT_TRUE(file.Write(Bytes("spill")));
  ASSERT_TRUE(file.Seek(0));
  EXPECT_EQ(ReadAll(file), "spill");
  // The file is still open and has just been read, yet its directory holds no entry for it.
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
  // A read-only current directory does not matter.
  EXPECT_EQ(chmod(".", 0500), 0);
  HostFile other = CreateAnonymousFile();
  // Write permission comes back before the check, since without it the entries in the directory
  // could not be removed by an ordinary user.
  EXPECT_EQ(chmod(".", 0700), 0);
  EXPECT_TRUE(other.IsOpen());
}

TEST_F(HostFiles, RenameNeverOverwrites) {
  HostState host;
  WriteHostFile("a.txt", "A");
  WriteHostFile("b.txt", "B");
  ASSERT_EQ(mkdir("sub", 0777), 0);
  ASSERT_TRUE(Listed(host, "", "A.TXT"));
  // The rename of POSIX would replace b.txt without a word. Here the target is looked up by its
  // DOS name, so both spellings meet the same file and are refused.
  EXPECT_EQ(RenameFile(host, "A.TXT", "B.TXT"), FsStatus::kExists);
  EXPECT_EQ(RenameFile(host, "A.TXT", "b.txt"), FsStatus::kExists);
  EXPECT_EQ(ReadHostFile("a.txt"), "A");
  EXPECT_EQ(ReadHostFile("b.txt"), "B");
  EXPECT_EQ(RenameFile(host, "MISSING", "C.TXT"), FsStatus::kNotFound);

  EXPECT_EQ(RenameFile(host, "A.TXT", "SUB\\C.TXT"), FsStatus::kOk);
  EXPECT_EQ(ReadHostFile("sub/C.TXT"), "A");
  // The listings of the run follow the change.
  EXPECT_FALSE(Listed(host, "", "A.TXT"));
  EXPECT_FALSE(FileExists(host, "A.TXT"));
  EXPECT_TRUE(Listed(host, "SUB", "C.TXT"));
  EXPECT_EQ(RenameFile(host, "SUB\\C.TXT", "A.TXT"), FsStatus::kOk);
  EXPECT_TRUE(Listed(host, "", "A.TXT"));
  // The file came back under the name as written in the rename, so it is now A.TXT on the disk and
  // no longer a.txt.
  EXPECT_EQ(ReadHostFile("A.TXT"), "A");
}

// The run makes a file, writes it, dates it and renames it without looking at it again:
// what it lists and finds is still what the disk holds, as a fresh run reads it.
TEST_F(HostFiles, FilesTheRunMakesAndRenamesAreListedAsTheDiskHasThem) {
  WriteHostFile("target.txt", "T");
  WriteHostFile("old.txt", "O");
  ASSERT_EQ(symlink("target.txt", "link.txt"), 0);
  HostState host;
  ASSERT_TRUE(Listed(host, "", "LINK.TXT"));
  // Sent through Unix time and back first, so that the value compared later is one the conversion
  // can reproduce.
  const std::uint32_t stamp = DosStampFromUnixTime(UnixTimeFromDosStamp(0x5A6B7C5D));
  std::string temp;
  HostFile file = CreateOwnTemporary(host, "!!!!!!!!", &temp);
  ASSERT_TRUE(file.IsOpen());
  ASSERT_TRUE(file.Write(Bytes("data")));
  ASSERT_TRUE(file.SetDosStamp(stamp));
  ASSERT_TRUE(file.Close());
  ASSERT_EQ(RenameFile(host, temp, "DATA.TXT"), FsStatus::kOk);
  // Changed on the disk directly, after the rename. The lookup still has to report read_only, so
  // it cannot rely on what the run knew when it made the file.
  ASSERT_EQ(chmod("DATA.TXT", 0444), 0);
  const std::optional<DirEntry> found = FindDirEntry(host, "", "DATA.TXT");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->size, 4);
  EXPECT_EQ(found->stamp, stamp);
  EXPECT_TRUE(found->read_only);
  // A file gone behind the run's back, whose entry the listing still holds: the file
  // renamed to its name takes that entry.
  ASSERT_EQ(unlink("old.txt"), 0);
  HostFile again = CreateOwnTemporary(host, "!!!!!!!!", &temp);
  ASSERT_TRUE(again.IsOpen());
  ASSERT_TRUE(again.Write(Bytes("new")));
  ASSERT_TRUE(again.Close());
  ASSERT_EQ(RenameFile(host, temp, "OLD.TXT"), FsStatus::kOk);
  // The new contents are under the old lower-case name: the rename took the host name from the
  // stale entry instead of making an OLD.TXT beside it.
  EXPECT_EQ(ReadHostFile("old.txt"), "new");
  // One still open and growing, and a link renamed stays a link.
  HostFile open = CreateOwnTemporary(host, "!!!!!!!!", &temp);
  ASSERT_TRUE(open.IsOpen());
  ASSERT_TRUE(open.Write(Bytes("more")));
  ASSERT_EQ(RenameFile(host, "LINK.TXT", "MOVED.TXT"), FsStatus::kOk);

  // Turns each entry into one line of text, so that two listings are compared in one step, order
  // included, and a mismatch shows the fields that differ.
  const auto shown = [](const std::vector<DirEntry>& entries) {
    std::vector<std::string> lines;
    for (const DirEntry& e : entries) {
      lines.push_back(e.dos_name + " " + e.host_name + " " + std::to_string(e.size) + " " +
                      std::to_string(e.stamp) + " " + std::to_string(e.read_only) + std::to_string(e.is_link) +
                      std::to_string(e.is_directory) + std::to_string(e.system));
    }
    return lines;
  };
  // This state has read nothing yet, so its listing comes from the disk as it is now and serves as
  // the measure for the held one.
  HostState fresh;
  ASSERT_NE(ListDirectory(host, ""), nullptr);
  ASSERT_NE(ListDirectory(fresh, ""), nullptr);
  EXPECT_EQ(shown(*ListDirectory(host, "")), shown(*ListDirectory(fresh, "")));
  ASSERT_TRUE(FindDirEntry(host, "", "MOVED.TXT"));
  EXPECT_TRUE(FindDirEntry(host, "", "MOVED.TXT")->is_link);
  // By now temp names the third temporary, the one still open; the first two were renamed away.
  EXPECT_EQ(RemoveTemporary(host, temp), FsStatus::kOk);
  EXPECT_FALSE(Listed(host, "", temp));
}

TEST_F(HostFiles, DeleteRefusesAReadOnlyFile) {
  HostState host;
  WriteHostFile("ro.txt", "keep");
  WriteHostFile("rw.txt", "go");
  ASSERT_EQ(chmod("ro.txt", 0444), 0);
  ASSERT_EQ(mkdir("sub", 0777), 0);
  ASSERT_TRUE(Listed(host, "", "RW.TXT"));
  EXPECT_TRUE(IsReadOnlyFile(host, "RO.TXT"));
  EXPECT_FALSE(IsReadOnlyFile(host, "RW.TXT"));
  // False also covers a file that is not there, so the answer does not tell that the file exists.
  EXPECT_FALSE(IsReadOnlyFile(host, "MISSING"));
  // The owner-write bit decides, whoever runs the test (root may write anything).
  EXPECT_EQ(DeleteFile(host, "RO.TXT"), FsStatus::kReadOnly);
  EXPECT_EQ(ReadHostFile("ro.txt"), "keep");
  EXPECT_EQ(DeleteFile(host, "RW.TXT"), FsStatus::kOk);
  EXPECT_FALSE(HostExists("rw.txt"));
  EXPECT_FALSE(Listed(host, "", "RW.TXT"));
  EXPECT_EQ(DeleteFile(host, "RW.TXT"), FsStatus::kNotFound);
  // A directory gets a status apart from that of a missing name, and stays in place.
  EXPECT_EQ(DeleteFile(host, "SUB"), FsStatus::kFailed);
  EXPECT_TRUE(HostExists("sub"));
}

TEST_F(HostFiles, MakeDirectoryIsSeenByTheRun) {
  HostState host;
  // This miss must not be remembered: the same question after MakeDirectory has to find the
  // directory.
  EXPECT_EQ(ListDirectory(host, "NEW"), nullptr);  // not there yet
  EXPECT_EQ(MakeDirectory(host, "NEW"), FsStatus::kOk);
  EXPECT_EQ(MakeDirectory(host, "new"), FsStatus::kExists);
  ASSERT_NE(ListDirectory(host, "NEW"), nullptr);
  EXPECT_TRUE(ListDirectory(host, "NEW")->empty());
  EXPECT_TRUE(Listed(host, "", "NEW"));
  HostFile file = CreateNewFile(host, "NEW\\X");
  EXPECT_TRUE(file.IsOpen());
  EXPECT_TRUE(Listed(host, "NEW", "X"));
  EXPECT_TRUE(HostExists("NEW/X"));
  EXPECT_EQ(MakeDirectory(host, "NONE\\DEEP"), FsStatus::kNotFound);
}

TEST_F(HostFiles, ReplaceFileKeepsThePermissionBitsOfTheOldFile) {
  HostState host;
  WriteHostFile("ARC.MKZ", "old");
  // A mode the usual masks do not make from 0666 (022 gives 0644, 027 gives 0640), so finding it
  // afterwards shows it came from the old file.
  ASSERT_EQ(chmod("ARC.MKZ", 0604), 0);
  std::string temp;
  HostFile file = CreateUniqueFile(host, "", &temp);
  ASSERT_TRUE(file.IsOpen());
  ASSERT_TRUE(file.Write(Bytes("new")));
  // Unlike RenameFile, this takes the place of an existing file. It is given the new file while
  // still open, together with its path.
  EXPECT_EQ(ReplaceFile(host, file, temp, "ARC.MKZ"), FsStatus::kOk);
  EXPECT_EQ(ReadHostFile("ARC.MKZ"), "new");
  EXPECT_EQ(HostMode("ARC.MKZ"), 0604u);
  EXPECT_FALSE(HostExists(temp));
  EXPECT_FALSE(Listed(host, "", temp));
  EXPECT_TRUE(Listed(host, "", "ARC.MKZ"));

  // Without an old file it is a plain rename that keeps the new file's own mode.
  std::string temp2;
  HostFile file2 = CreateUniqueFile(host, "", &temp2);
  ASSERT_TRUE(file2.IsOpen());
  // Read now, because the temporary name is gone after the replacement.
  const mode_t mode = HostMode(temp2);
  EXPECT_EQ(ReplaceFile(host, file2, temp2, "FRESH.MKZ"), FsStatus::kOk);
  EXPECT_EQ(HostMode("FRESH.MKZ"), mode);
  EXPECT_TRUE(Listed(host, "", "FRESH.MKZ"));
}

TEST_F(HostFiles, TimeStampsRoundTripToTheEvenSecond) {
  HostState host;
  HostFile file = CreateNewFile(host, "T");
  ASSERT_TRUE(file.IsOpen());
  const std::uint32_t stamp = DosStampFromUnixTime(UnixTimeFromDosStamp(0x5A6B7C5D));
  ASSERT_TRUE(file.SetDosStamp(stamp));
  EXPECT_EQ(file.DosStamp(), stamp);
  // The listing shows the same stamp once the directory is read.
  HostState other;
  const std::vector<DirEntry>* entries = ListDirectory(other, "");
  ASSERT_NE(entries, nullptr);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].stamp, stamp);
}

TEST_F(HostFiles, PathsThatCannotBeHostPathsOpenNothing) {
  HostState host;
  EXPECT_FALSE(CreateNewFile(host, "C:\\X").IsOpen());
  EXPECT_FALSE(CreateNewFile(host, std::string(300, 'A')).IsOpen());
  // The explicit length keeps the NUL inside the name. Handed on as a C string it would end after
  // "A", and the next check makes sure no such file was made.
  EXPECT_FALSE(CreateNewFile(host, std::string_view("A\0B", 3)).IsOpen());
  EXPECT_FALSE(HostExists("A"));
  EXPECT_EQ(MakeDirectory(host, "C:\\X"), FsStatus::kFailed);
  // The source is refused as a path that has no host form, which is kFailed, and not kNotFound as
  // for a valid path with nothing there.
  EXPECT_EQ(RenameFile(host, "C:X", "Y"), FsStatus::kFailed);
}

}  // namespace
}  // namespace mekzo
