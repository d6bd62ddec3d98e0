// How host directory entries are seen as DOS names, and how DOS paths find them again.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/cp866.h"
#include "host/host.h"
#include "host_temp_dir.h"

namespace mekzo {
namespace {

using test::HostTempDir;
using test::HostExists;
using test::HostMode;
using test::ReadHostFile;
using test::WriteHostFile;
using HostNames = HostTempDir;

struct NameCase {
  const char* host_name;  // UTF-8, as on the disk
  const char* dos_name;   // UTF-8 here; the listing holds it in code page 866
  const char* long_name;  // likewise
};

// Created as plain files; the names are listed in byte order, so "README.TXT" comes
// before "ReadMe.txt" before "readme.txt" whatever order the disk returns them in. An
// alias is up to 4 characters of the name part, '~', three base-36 characters from the
// FNV-1a hash of the host name (computed apart for this table), and the extension.
const NameCase kFileCases[] = {
    {"README.TXT", "README.TXT", "README.TXT"},
    {"ReadMe.txt", "READ~GHT.TXT", "README.TXT"},    // same 8.3 name, taken already
    {"readme.txt", "READ~BGH.TXT", "README.TXT"},
    {"abcdefgh.txt", "ABCDEFGH.TXT", "ABCDEFGH.TXT"},  // 8.3 exactly
    {"abcdefghi", "ABCD~ROS", "ABCDEFGHI"},          // name part too long
    {"document.html", "DOCU~ZTF.HTM", "DOCUMENT.HTML"},  // extension too long
    {"archive.tar.gz", "ARCH~BY7.GZ", "ARCHIVE.TAR.GZ"},  // a second dot: the last extension
    {"a.b.c", "AB~L8F.C", "A.B.C"},
    {"My File.txt", "MYFI~M15.TXT", "MY FILE.TXT"},  // a blank
    {"[x]+y.txt", "XY~1DV.TXT", "[X]+Y.TXT"},          // refused characters are left out
    {"x.", "X~T6Z", "X."},                               // an empty extension
    {".profile", "PROF~W6A", ".PROFILE"},               // hidden; the dot is no extension
    {"Привет.txt", "Привет.TXT", "Привет.TXT"},       // code page 866 letters stay as they are
    {"Большой файл.doc", "Боль~Y0N.DOC", "Большой файл.DOC"},
    {"中国語.txt", "___.TXT", "___.TXT"},             // not in code page 866: '_'
    {"日本語.txt", "___~V7L.TXT", "___.TXT"},           // 日 sorts after 中 in UTF-8
    {"\xff\xfe.bin", "__.BIN", "__.BIN"},               // not UTF-8 at all
    // A file's own valid name keeps it; the alias it would be takes the next value.
    {"Long name.txt", "LONG~EZP.TXT", "LONG NAME.TXT"},
    {"LONG~EZO.TXT", "LONG~EZO.TXT", "LONG~EZO.TXT"},
    // Three aliases that meet: 68 and 86 both hash to H02, 55665 to H03. In byte order
    // 55665 takes H03, 68 keeps H02, and 86, later than both, moves on to H04.
    {"Photo 55665.jpg", "PHOT~H03.JPG", "PHOTO 55665.JPG"},
    {"Photo 68.jpg", "PHOT~H02.JPG", "PHOTO 68.JPG"},
    {"Photo 86.jpg", "PHOT~H04.JPG", "PHOTO 86.JPG"},
    // Device names are no file names on DOS, with or without an extension.
    {"con.h", "CON~OXH.H", "CON.H"},
    {"aux.c", "AUX~536.C", "AUX.C"},
    {"nul", "NUL~CWW", "NUL"},
    {"com1.log", "COM1~8R9.LOG", "COM1.LOG"},
    {"lpt2", "LPT2~9HJ", "LPT2"},
    {"CLOCK$", "CLOC~NA3", "CLOCK$"},
    {"com10.txt", "COM10.TXT", "COM10.TXT"},          // no device
    {"ro.txt", "RO.TXT", "RO.TXT"},
};

void MakeCaseFiles(const std::string& in) {
  // Made in reverse order, so that the order the disk keeps is not the byte order.
  for (auto it = std::rbegin(kFileCases); it != std::rend(kFileCases); ++it) {
    test::WriteHostFile(in + it->host_name, "data");
  }
  chmod((in + "ro.txt").c_str(), 0444);
  mkdir((in + "sub").c_str(), 0777);
  mkfifo((in + "fifo").c_str(), 0666);
  symlink("nowhere", (in + "broken").c_str());
  symlink("sub", (in + "dirlink").c_str());
  symlink("README.TXT", (in + "filelink").c_str());
}

std::map<std::string, DirEntry> ByHostName(const std::vector<DirEntry>& entries) {
  std::map<std::string, DirEntry> by_name;
  for (const DirEntry& e : entries) by_name.emplace(e.host_name, e);
  return by_name;
}

TEST_F(HostNames, TableOfHostNames) {
  MakeCaseFiles("");
  HostState host;
  const std::vector<DirEntry>* entries = ListDirectory(host, "");
  ASSERT_NE(entries, nullptr);
  ASSERT_EQ(entries->size(), std::size(kFileCases) + 5);
  EXPECT_TRUE(std::is_sorted(entries->begin(), entries->end(),
                             [](const DirEntry& a, const DirEntry& b) { return a.host_name < b.host_name; }));
  const std::map<std::string, DirEntry> by_name = ByHostName(*entries);
  for (const NameCase& c : kFileCases) {
    SCOPED_TRACE(c.host_name);
    const auto it = by_name.find(c.host_name);
    ASSERT_NE(it, by_name.end());
    const DirEntry& e = it->second;
    EXPECT_EQ(e.dos_name, Cp866(c.dos_name));
    EXPECT_EQ(e.long_name, Cp866(c.long_name));
    EXPECT_EQ(e.has_alias, e.dos_name != e.long_name);
    EXPECT_FALSE(e.is_directory || e.system || e.is_link);
    EXPECT_EQ(e.hidden, c.host_name[0] == '.');
    EXPECT_EQ(e.read_only, std::string(c.host_name) == "ro.txt");
    EXPECT_EQ(e.size, 4);
    struct stat st {};
    ASSERT_EQ(stat(c.host_name, &st), 0);
    EXPECT_EQ(e.stamp, DosStampFromUnixTime(st.st_mtim.tv_sec));
  }
  // Entries that are not plain files.
  const DirEntry& sub = by_name.at("sub");
  EXPECT_TRUE(sub.is_directory && !sub.system && !sub.is_link);
  EXPECT_EQ(sub.dos_name, "SUB");
  const DirEntry& fifo = by_name.at("fifo");
  EXPECT_TRUE(fifo.system && !fifo.is_directory);
  const DirEntry& broken = by_name.at("broken");
  EXPECT_TRUE(broken.system && broken.is_link && !broken.is_directory);
  const DirEntry& dirlink = by_name.at("dirlink");
  EXPECT_TRUE(dirlink.is_directory && dirlink.is_link && !dirlink.system);
  const DirEntry& filelink = by_name.at("filelink");
  EXPECT_TRUE(filelink.is_link && !filelink.is_directory && !filelink.system);
  EXPECT_EQ(filelink.size, 4);  // the file it points to

  // Every DOS name is valid and unique in the directory.
  std::vector<std::string> names;
  for (const DirEntry& e : *entries) names.push_back(e.dos_name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

TEST_F(HostNames, AliasesAreStableAcrossRunsAndDiskOrder) {
  ASSERT_EQ(mkdir("one", 0777), 0);
  ASSERT_EQ(mkdir("two", 0777), 0);
  MakeCaseFiles("one/");
  // The same names made in the opposite order.
  for (const NameCase& c : kFileCases) WriteHostFile(std::string("two/") + c.host_name, "data");

  std::map<std::string, std::string> first;
  {
    HostState run;
    for (const DirEntry& e : *ListDirectory(run, "ONE")) first[e.host_name] = e.dos_name;
  }
  HostState again;
  for (const DirEntry& e : *ListDirectory(again, "ONE")) EXPECT_EQ(first[e.host_name], e.dos_name);
  for (const DirEntry& e : *ListDirectory(again, "TWO")) EXPECT_EQ(first[e.host_name], e.dos_name) << e.host_name;
}

// The DOS names of the current directory as a new run sees them, by host name.
std::map<std::string, std::string> DosNamesOfANewRun() {
  HostState run;
  std::map<std::string, std::string> names;
  for (const DirEntry& e : *ListDirectory(run, "")) names[e.host_name] = e.dos_name;
  return names;
}

TEST_F(HostNames, AnAliasDependsOnTheEntrysOwnNameAlone) {
  // The aliases these files have whatever else the directory holds.
  const std::map<std::string, std::string> kept = {
      {"Long report.text", "LONG~0V0.TEX"},
      {"My File.txt", "MYFI~M15.TXT"},
      {"Photo 68.jpg", "PHOT~H02.JPG"},
  };
  struct Step {
    const char* what;
    std::vector<const char*> add;
    std::vector<const char*> remove;
  };
  // Neighbours that sort before and after the kept names and share their first letters
  // and extensions, as "Long rep.text" does with "Long report.text".
  const Step steps[] = {
      {"alone", {}, {}},
      {"neighbours added", {"Long rep.text", "Long reports.text", "Long report.txt", "LONG", "Long", "My File.txt.bak",
                            "My Files.txt", "Photo 69.jpg", "Photo 6.jpg", "a", "zzz zzz"}, {}},
      {"some removed", {}, {"Long rep.text", "LONG", "Photo 6.jpg"}},
      {"the rest removed", {}, {"Long reports.text", "Long report.txt", "Long", "My File.txt.bak", "My Files.txt",
                                "Photo 69.jpg", "a", "zzz zzz"}},
  };
  for (const auto& [name, alias] : kept) WriteHostFile(name);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    for (const char* name : step.add) WriteHostFile(name);
    for (const char* name : step.remove) ASSERT_EQ(unlink(name), 0) << name;
    const std::map<std::string, std::string> now = DosNamesOfANewRun();
    for (const auto& [name, alias] : kept) EXPECT_EQ(now.at(name), alias) << name;
  }
}

TEST_F(HostNames, EntriesOfTheRunNeverMoveANameAlreadyGiven) {
  WriteHostFile("Photo 68.jpg");
  WriteHostFile("Long name.txt");
  HostState host;
  const std::vector<DirEntry>* held = ListDirectory(host, "");
  ASSERT_EQ(held->size(), 2u);
  // "Photo 86.jpg" wants the alias of "Photo 68.jpg"; "Photo 55665.jpg" wants H03.
  ASSERT_TRUE(CreateNewFile(host, "Photo 86.jpg").IsOpen());
  ASSERT_EQ(RenameFile(host, "PHOT~H02.JPG", "Photo 55665.jpg"), FsStatus::kOk);
  EXPECT_EQ(held->size(), 2u);  // a listing handed out earlier does not change under its holder
  std::map<std::string, DirEntry> by_name = ByHostName(*ListDirectory(host, ""));
  EXPECT_EQ(by_name.at("Photo 86.jpg").dos_name, "PHOT~H03.JPG");  // H02 was in use
  EXPECT_EQ(by_name.at("Photo 55665.jpg").dos_name, "PHOT~H04.JPG");  // H03 is in use
  EXPECT_EQ(by_name.at("Long name.txt").dos_name, "LONG~EZO.TXT");
  EXPECT_EQ(HostPathOf(host, "PHOT~H03.JPG"), "Photo 86.jpg");

  // A value set free is not taken back by an entry that has one already; a new entry of
  // that value gets it.
  ASSERT_EQ(DeleteFile(host, "PHOT~H03.JPG"), FsStatus::kOk);
  by_name = ByHostName(*ListDirectory(host, ""));
  EXPECT_EQ(by_name.at("Photo 55665.jpg").dos_name, "PHOT~H04.JPG");
  ASSERT_TRUE(CreateNewFile(host, "Photo 86.jpg").IsOpen());
  EXPECT_EQ(ByHostName(*ListDirectory(host, "")).at("Photo 86.jpg").dos_name, "PHOT~H02.JPG");

  // The next run names each entry by the rule alone: 55665 has its own value H03.
  const std::map<std::string, std::string> next = DosNamesOfANewRun();
  EXPECT_EQ(next.at("Photo 55665.jpg"), "PHOT~H03.JPG");
  EXPECT_EQ(next.at("Photo 86.jpg"), "PHOT~H02.JPG");
}

TEST_F(HostNames, ListingsAreReadOncePerRun) {
  WriteHostFile("a.txt");
  HostState host;
  ASSERT_EQ(ListDirectory(host, "")->size(), 1u);
  WriteHostFile("b.txt");  // behind the layer's back
  EXPECT_EQ(ListDirectory(host, "")->size(), 1u);
  EXPECT_EQ(ListDirectory(host, ".")->size(), 1u);
  HostState next_run;
  EXPECT_EQ(ListDirectory(next_run, "")->size(), 2u);
  EXPECT_EQ(ListDirectory(host, "MISSING"), nullptr);
}

TEST_F(HostNames, ListingsFollowWhatTheRunChanges) {
  // Two entries share a long name; resolution takes the first in byte order, and the
  // other once the first is gone.
  WriteHostFile("ReadMe.TXT", "first");
  WriteHostFile("readme.txt", "second");
  ASSERT_EQ(mkdir("old", 0777), 0);
  ASSERT_EQ(mkdir("old/deep", 0777), 0);
  ASSERT_EQ(mkdir("older", 0777), 0);
  ASSERT_EQ(mkdir("old.x", 0777), 0);
  HostState host;
  EXPECT_EQ(HostPathOf(host, "readme.txt"), "ReadMe.TXT");
  EXPECT_EQ(DeleteFile(host, "README.TXT"), FsStatus::kOk);
  EXPECT_EQ(HostPathOf(host, "README.TXT"), "readme.txt");
  EXPECT_EQ(ByHostName(*ListDirectory(host, "")).at("readme.txt").dos_name, "READ~BGH.TXT");

  // A renamed directory takes the listings below it along, and only those.
  ASSERT_NE(ListDirectory(host, "OLD\\DEEP"), nullptr);
  ASSERT_TRUE(ListDirectory(host, "OLDER")->empty());
  ASSERT_TRUE(ListDirectory(host, "OLD.X")->empty());
  WriteHostFile("older/behind.txt");  // behind the layer's back
  WriteHostFile("old.x/behind.txt");
  ASSERT_EQ(RenameFile(host, "OLD", "NEW"), FsStatus::kOk);
  EXPECT_TRUE(ListDirectory(host, "NEW\\DEEP")->empty());
  EXPECT_EQ(ListDirectory(host, "OLD\\DEEP"), nullptr);
  EXPECT_TRUE(ListDirectory(host, "OLDER")->empty());  // read once for the run
  EXPECT_TRUE(ListDirectory(host, "OLD.X")->empty());
}

// The directories of a path are found again once a listing on the way changes, and only
// then: a change inside the last one leaves the way to it as it was.
TEST_F(HostNames, DirectoriesOfAPathFollowWhatTheRunChanges) {
  WriteHostFile("Dir", "a file in the way");
  HostState host;
  EXPECT_EQ(HostPathOf(host, "DIR\\X"), "Dir/X");
  ASSERT_EQ(DeleteFile(host, "DIR"), FsStatus::kOk);
  EXPECT_EQ(HostPathOf(host, "DIR\\X"), "DIR/X");
  ASSERT_EQ(MakeDirectory(host, "dir"), FsStatus::kOk);
  EXPECT_EQ(HostPathOf(host, "DIR\\X"), "dir/X");
  ASSERT_EQ(MakeDirectory(host, "DIR\\Deep"), FsStatus::kOk);
  EXPECT_EQ(HostPathOf(host, "DIR\\DEEP\\X"), "dir/Deep/X");
  EXPECT_TRUE(CreateNewFile(host, "DIR\\DEEP\\X").IsOpen());
  EXPECT_EQ(HostPathOf(host, "DIR\\DEEP\\X"), "dir/Deep/X");
  ASSERT_EQ(RenameFile(host, "DIR", "MOVED"), FsStatus::kOk);
  EXPECT_EQ(HostPathOf(host, "DIR\\DEEP\\X"), "DIR/DEEP/X");
  EXPECT_EQ(HostPathOf(host, "MOVED\\DEEP\\X"), "MOVED/Deep/X");
}

TEST_F(HostNames, PathsResolveThroughDosNamesAndLongNames) {
  ASSERT_EQ(mkdir("My Files", 0777), 0);
  ASSERT_EQ(mkdir("My Files/Документы", 0777), 0);
  WriteHostFile("My Files/archive.mkz");
  WriteHostFile("My Files/Документы/Отчёт за год.txt");
  WriteHostFile("readme.txt");
  WriteHostFile("ReadMe.TXT");
  HostState host;
  struct Case {
    const char* dos;   // UTF-8 here, handed over in code page 866
    const char* host;  // expected host path; nullptr: refused
  };
  const Case cases[] = {
      {"MY FILES\\ARCHIVE.MKZ", "My Files/archive.mkz"},  // a long name with a blank, as typed
      {"MYFI~X9W\\ARCHIVE.MKZ", "My Files/archive.mkz"},  // its alias
      {"my files\\archive.mkz", "My Files/archive.mkz"},  // ASCII letters without case
      {"My Files/archive.mkz", "My Files/archive.mkz"},   // '/' separates too
      {"MY FILES\\Документы\\Отчё~DGZ.TXT", "My Files/Документы/Отчёт за год.txt"},
      {"MY FILES\\Документы\\Отчёт за год.TXT", "My Files/Документы/Отчёт за год.txt"},
      {"README.TXT", "ReadMe.TXT"},                      // the first in byte order has the name
      {"READ~BGH.TXT", "readme.txt"},
      {"MY FILES\\NEW\\ФАЙЛ.TXT", "My Files/NEW/ФАЙЛ.TXT"},  // what does not exist, as written
      {".\\MY FILES\\.\\ARCHIVE.MKZ", "My Files/archive.mkz"},
      {"MY FILES\\..\\README.TXT", "My Files/../ReadMe.TXT"},
      {"MY FILES\\", "My Files"},
      {"", "."},
      {".", "."},
      {"\\", "/"},
      {"C:\\X", nullptr},                                  // no drive exists here
      {"c:x", nullptr},
      {"Z:", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos);
    const std::optional<std::string> path = HostPathOf(host, Cp866(c.dos));
    if (c.host == nullptr) {
      EXPECT_FALSE(path.has_value());
    } else {
      ASSERT_TRUE(path.has_value());
      EXPECT_EQ(*path, c.host);
    }
  }
}

TEST_F(HostNames, AbsolutePathsStartAtTheRoot) {
  ASSERT_EQ(mkdir("Some Dir", 0777), 0);
  WriteHostFile("Some Dir/x.mkz", "x");
  HostState host;
  // The argument /tmp/.../Some Dir/x.mkz as the command line hands it over, upper-cased.
  std::string dos = DosPathFromHost(dir_ + "/Some Dir/x.mkz");
  for (char& c : dos) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  ASSERT_EQ(dos.front(), '\\');
  EXPECT_EQ(HostPathOf(host, dos), dir_ + "/Some Dir/x.mkz");
  HostFile file = OpenForReading(host, dos);
  EXPECT_TRUE(file.IsOpen());
}

TEST_F(HostNames, DirectoryThatCanBePassedButNotReadFindsLowerCaseNames) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  ASSERT_EQ(mkdir("locked", 0777), 0);
  WriteHostFile("locked/lower.txt", "x");
  WriteHostFile("locked/UPPER.TXT", "x");
  ASSERT_EQ(chmod("locked", 0311), 0);
  HostState host;
  EXPECT_EQ(ListDirectory(host, "LOCKED"), nullptr);
  EXPECT_EQ(HostPathOf(host, "LOCKED\\LOWER.TXT"), "locked/lower.txt");
  EXPECT_EQ(HostPathOf(host, "LOCKED\\UPPER.TXT"), "locked/UPPER.TXT");
  EXPECT_EQ(HostPathOf(host, "LOCKED\\NEW.TXT"), "locked/NEW.TXT");
  chmod("locked", 0700);
}

TEST_F(HostNames, TooLongPathsAreRefusedNeverCut) {
  HostState host;
  EXPECT_TRUE(HostPathOf(host, std::string(NAME_MAX, 'A')).has_value());
  EXPECT_FALSE(HostPathOf(host, std::string(NAME_MAX + 1, 'A')).has_value());
  // A code page 866 box character takes three bytes in UTF-8.
  EXPECT_FALSE(HostPathOf(host, std::string(100, '\xB0')).has_value());
  std::string deep;
  while (deep.size() < PATH_MAX) deep += std::string(200, 'D') + "\\";
  EXPECT_FALSE(HostPathOf(host, deep + "X").has_value());
  EXPECT_FALSE(HostPathOf(host, std::string_view("A\0B", 3)).has_value());
}

TEST(HostPaths, DosPathFromHostConvertsToCodePage866) {
  EXPECT_EQ(DosPathFromHost("/home/me/a.mkz"), "\\home\\me\\a.mkz");
  EXPECT_EQ(DosPathFromHost("/tmp/Мои файлы/x"), Cp866("\\tmp\\Мои файлы\\x"));
  EXPECT_EQ(DosPathFromHost("rel/日本"), "rel\\__");
  EXPECT_EQ(DosPathFromHost(""), "");
}

}  // namespace
}  // namespace mekzo
