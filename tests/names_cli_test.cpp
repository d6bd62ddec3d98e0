// What names select from the command line: literal names, stable aliases, drive letters.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "add_cli_support.h"

namespace mekzo {
namespace {

namespace fs = std::filesystem;
using test::Layout;
using test::Records;

// Names a mask cut to 8.3 and ended at a blank took for one another.
const std::vector<std::string> kLookAlikes = {
    "Draft v1.doc",   "Draft v2.doc",    "Draft final.docx",     "DRAFT",        "longnamexy.txt",
    "longnameab.txt", "archive.tar.gz", "archive.tar.bz2",      "QUARTERL.TXT", "Quarterly report.txt",
};

class NamesTest : public test::TempTree {
 protected:
  void WriteAll(const std::string& dir = "") {
    for (const std::string& name : kLookAlikes) Write(dir + name, name);
  }

  // The files of the test's directory, the archive left out.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root())) {
      if (e.is_regular_file() && e.path().filename() != "ARC.MKZ") names.push_back(e.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The archive's files, each as "NAME=its bytes".
  std::string Contents() const {
    const std::string bytes = Read("ARC.MKZ");
    std::string text;
    for (const test::Record& r : Records(bytes)) {
      if (r.kind != 'F') continue;
      if (!text.empty()) text += ' ';
      // Small files are stored: their bytes end the record.
      text += r.name + "=" +
              bytes.substr(static_cast<std::size_t>(r.offset + r.length - r.initial_size),
                           static_cast<std::size_t>(r.initial_size));
    }
    return text;
  }
};

std::vector<std::string> Without(std::vector<std::string> names, const std::string& gone) {
  names.erase(std::remove(names.begin(), names.end(), gone), names.end());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(NamesTest, MoveWithALiteralNameTakesAndDeletesThatFileAlone) {
  struct Case {
    const char* argument;
    const char* source;  // the one file moved
    const char* stored;
  } cases[] = {
      {"Draft v2.doc", "Draft v2.doc", "DRAF~XNC.DOC"},
      {"longnamexy.txt", "longnamexy.txt", "LONG~TLP.TXT"},
      {"archive.tar.gz", "archive.tar.gz", "ARCH~BY7.GZ"},
      {"Quarterly report.txt", "Quarterly report.txt", "QUAR~YAC.TXT"},
      {"DRAF~XNC.DOC", "Draft v2.doc", "DRAF~XNC.DOC"},  // its DOS name
      {"DRAFT", "DRAFT", "DRAFT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    WriteAll();
    fs::remove(At("ARC.MKZ"));
    const test::CliRun run = Mekzo({"-m", "arc", c.argument});
    EXPECT_EQ(run.status, 0) << run.all;
    EXPECT_EQ(Contents(), std::string(c.stored) + "=" + c.source);
    EXPECT_EQ(Files(), Without(kLookAlikes, c.source));
  }

  // A name that no file has, and that is no 8.3 name, moves nothing and deletes nothing.
  WriteAll();
  fs::remove(At("ARC.MKZ"));
  const test::CliRun none = Mekzo({"-m", "arc", "Draft v3.doc"});
  EXPECT_EQ(none.status, 5) << none.all;
  EXPECT_FALSE(fs::exists(At("ARC.MKZ")));
  EXPECT_EQ(Files(), Without(kLookAlikes, ""));
}

TEST_F(NamesTest, UpdateAfterANeighbourCameKeepsEveryFilesOwnCopy) {
  Write("Long report.text", "report", 1600000000);
  ASSERT_EQ(Mekzo({"-a", "arc"}).status, 0);
  EXPECT_EQ(Contents(), "LONG~0V0.TEX=report");
  // A name that sorts before it and shares its first letters and extension.
  Write("Long rep.text", "rep", 1600000600);
  const test::CliRun run = Mekzo({"-u", "arc"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(Contents(), "LONG~0V0.TEX=report LONG~NM5.TEX=rep");
  // Gone again, it leaves the other's alias as it was.
  fs::remove(At("Long rep.text"));
  Write("Long report.text", "report 2", 1600001200);
  ASSERT_EQ(Mekzo({"-u", "arc"}).status, 0);
  EXPECT_EQ(Contents(), "LONG~0V0.TEX=report 2 LONG~NM5.TEX=rep");
}

TEST_F(NamesTest, DeleteWithALiteralNameRemovesTheRecordOfThatFileAlone) {
  WriteAll();
  Write("draft.doc", "draft.doc");
  ASSERT_EQ(Mekzo({"-a", "arc"}).status, 0);
  const std::string archive = Read("ARC.MKZ");
  const std::string all = Layout(archive);
  ASSERT_EQ(all,
            "ARCH~BY7.GZ ARCH~GZ8.BZ2 DRAFT DRAFT.DOC DRAF~EXL.DOC DRAF~FQO.DOC DRAF~XNC.DOC LONG~6JH.TXT "
            "LONG~TLP.TXT QUARTERL.TXT QUAR~YAC.TXT");
  fs::create_directory(At("elsewhere"));
  struct Case {
    const char* cwd;  // where the files are, or a directory without them
    const char* argument;
    const char* removed;  // nullptr: nothing, error 5
  } cases[] = {
      {"", "Draft v2.doc", "DRAF~XNC.DOC"},
      {"", "archive.tar.gz", "ARCH~BY7.GZ"},
      {"", "Quarterly report.txt", "QUAR~YAC.TXT"},
      {"", "DRAFT", "DRAFT"},
      {"elsewhere", "DRAFT", "DRAFT"},              // an 8.3 name stands for itself
      {"elsewhere", "Draft v2.doc", nullptr},       // names nothing here: no DRAFT.DOC removed
      {"elsewhere", "longnamexy.txt", nullptr},
      {"", "c:*.doc", nullptr},                     // no drive exists
      {"", "c:DRAFT", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cwd) + " " + c.argument);
    test::WriteBytes(At("ARC.MKZ"), archive);
    const std::string archive_argument = std::string(c.cwd).empty() ? "arc" : "../arc";
    const test::CliRun run = Mekzo({"-d", archive_argument, c.argument}, c.cwd);
    if (c.removed == nullptr) {
      EXPECT_EQ(run.status, 5) << run.all;
      EXPECT_EQ(Read("ARC.MKZ"), archive);
      continue;
    }
    EXPECT_EQ(run.status, 0) << run.all;
    std::string left = all;
    left.erase(left.find(c.removed), std::string(c.removed).size() + 1);
    if (left.back() == ' ') left.pop_back();
    EXPECT_EQ(Layout(Read("ARC.MKZ")), left);
  }
}

TEST_F(NamesTest, ADriveLetterSelectsNothing) {
  Write("a.txt", "a");
  Write("b.txt", "b");
  ASSERT_EQ(Mekzo({"-a", "arc"}).status, 0);
  const std::string archive = Read("ARC.MKZ");
  fs::create_directory(At("out"));

  const test::CliRun listing = Mekzo({"-v", "arc", "c:*.txt"});
  EXPECT_EQ(listing.status, 0) << listing.all;
  EXPECT_EQ(listing.out.find("A.TXT"), std::string::npos) << listing.out;
  EXPECT_NE(listing.out.find("0 file(s)"), std::string::npos) << listing.out;

  const test::CliRun extract = Mekzo({"-e", "../arc", "C:*.*"}, "out");
  EXPECT_EQ(extract.status, 5) << extract.all;  // files there, none selected
  EXPECT_EQ(extract.out.find("A.TXT"), std::string::npos) << extract.out;
  EXPECT_TRUE(fs::is_empty(At("out")));

  EXPECT_EQ(Mekzo({"-d", "arc", "c:*.txt"}).status, 5);
  EXPECT_EQ(Mekzo({"-a", "arc", "c:*.txt"}).status, 5);
  EXPECT_EQ(Mekzo({"-m", "arc", "c:a.txt"}).status, 5);
  EXPECT_EQ(Read("ARC.MKZ"), archive);
  EXPECT_TRUE(fs::exists(At("a.txt")));
}

}  // namespace
}  // namespace mekzo
