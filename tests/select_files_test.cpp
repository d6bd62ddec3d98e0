#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "add_cli_support.h"
#include "archive/program.h"
#include "base/cp866.h"
#include "driver/command_line.h"
#include "select/found_tree.h"
#include "select/literal_names.h"
#include "select/select_files.h"

namespace mekzo {
namespace {

namespace fs = std::filesystem;

class SelectFilesTest : public test::TempTree {
 protected:
  // The DOS path of the test's directory, ending with '\'.
  std::string Dir(const std::string& sub = "") const {
    return DosPathFromHost((sub.empty() ? root() : At(sub)).string()) + "\\";
  }

  // What SelectFiles finds, flattened: names, "NAME/" for a directory, "-" for its end.
  std::string Selected(const std::vector<std::string>& masks, bool recurse, const std::string& files_dir,
                       const std::string& archive_name = "", const std::vector<std::string>& literals = {}) {
    Program program;
    program.command_line.archive_name = archive_name;
    count_ = SelectFiles(program.host, program.entries, program.list_head, files_dir, masks, literals, recurse,
                         archive_name);
    FlattenTree(program.entries, program.list_head);
    std::string text;
    for (const CatalogueEntry* e = program.list_head.next; e != nullptr && e->next != nullptr; e = e->next) {
      if (!text.empty()) text += ' ';
      text += e->kind == RecordKind::kFile ? e->name : e->kind == RecordKind::kDirectory ? e->name + "/" : std::string("-");
      if (e->kind == RecordKind::kFile) stamps_.push_back(e->stamp);
    }
    return text;
  }

  // The same for file arguments as a user types them (the shell's quotes taken off),
  // each inside the test's directory, read by the command line's parser.
  std::string SelectedBy(const std::vector<std::string>& arguments, bool recurse = false) {
    std::vector<std::string> args = {"-A", "ARC"};
    for (const std::string& a : arguments) args.push_back(root().string() + "/" + a);
    CommandLine line;
    ParseCommandLine(args, line);
    return Selected(line.masks, recurse, line.files_dir, "", line.literals);
  }

  HostState host_;
  std::size_t count_ = 0;
  std::vector<std::uint32_t> stamps_;
};

TEST_F(SelectFilesTest, MasksSelectEachFileOnceInNameOrder) {
  Write("util.c", "u");
  Write("main.c", "m");
  Write("MAKE", "k");
  Write("readme.txt", "r");
  EXPECT_EQ(Selected({"*.C", "M*.C"}, false, Dir()), "MAIN.C UTIL.C");
  EXPECT_EQ(count_, 2u);
  EXPECT_EQ(Selected({"M*.C", "*.C", "*"}, false, Dir()), "MAIN.C MAKE UTIL.C");
  EXPECT_EQ(Selected({"*.*"}, false, Dir()), "MAIN.C MAKE README.TXT UTIL.C");
  EXPECT_EQ(Selected({"*.PAS"}, false, Dir()), "");
  EXPECT_EQ(count_, 0u);
}

TEST_F(SelectFilesTest, StampIsTheModificationTimeAsDosDateAndTime) {
  Write("a.txt", "a", 1600000000);
  Selected({"*.*"}, false, Dir());
  ASSERT_EQ(stamps_.size(), 1u);
  EXPECT_EQ(stamps_[0], DosStampFromUnixTime(1600000000));
}

TEST_F(SelectFilesTest, SubdirectoriesOnlyWithRecurse) {
  Write("a.c", "");
  Write("x.c/inner.c", "");  // a directory whose name matches the mask
  Write("sub/deep/b.c", "");
  Write("sub/notes.txt", "");
  fs::create_directories(At("empty"));
  EXPECT_EQ(Selected({"*.C"}, false, Dir()), "A.C");
  // Every subdirectory is entered, empty ones and ones without a match included.
  EXPECT_EQ(Selected({"*.C"}, true, Dir()), "A.C EMPTY/ - SUB/ DEEP/ B.C - - X.C/ INNER.C -");
  EXPECT_EQ(count_, 3u);
  // A relative files_dir works the same, and the walk starts where it says.
  EXPECT_EQ(Selected({"*.*"}, true, Dir("sub")), "DEEP/ B.C - NOTES.TXT");
}

TEST_F(SelectFilesTest, HiddenAndSystemEntriesAreLeftOutReadOnlyFilesTaken) {
  Write("plain.txt", "");
  Write(".hidden.txt", "");
  Write("locked.txt", "");
  fs::permissions(At("locked.txt"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  ASSERT_EQ(std::system(("mkfifo " + test::Quote(At("pipe.txt").string())).c_str()), 0);
  fs::create_symlink(At("gone.txt"), At("broken.txt"));
  fs::create_symlink(At("plain.txt"), At("link.txt"));  // a link to a file is a file
  EXPECT_EQ(Selected({"*.TXT"}, false, Dir()), "LINK.TXT LOCKED.TXT PLAIN.TXT");
}

TEST_F(SelectFilesTest, HiddenDirectoriesAreEnteredAsDosEntersThem) {
  // Only files are left out for being hidden; the walk looks for directories of every kind.
  Write(".cache/data.bin", "");
  Write(".profile", "");
  EXPECT_EQ(Selected({"*.*"}, true, Dir()), "CACH~3FL/ DATA.BIN -");
}

TEST_F(SelectFilesTest, LinkToADirectoryIsNotEntered) {
  Write("real/in.txt", "");
  fs::create_directory_symlink(At("real"), At("alias"));
  fs::create_directory_symlink(root(), At("real/loop"));
  EXPECT_EQ(Selected({"*.*"}, true, Dir()), "REAL/ IN.TXT -");
}

TEST_F(SelectFilesTest, LongNamesGetAliasesAndMasksMatchTheirLongNamesToo) {
  Write("My Long Report.txt", "");
  Write("short.txt", "");
  Write("archive.tar.gz", "");
  EXPECT_EQ(SelectedBy({"*.txt"}), "MYLO~LWT.TXT SHORT.TXT");
  EXPECT_EQ(SelectedBy({"*.GZ"}), "ARCH~BY7.GZ");
  // A mask with a wildcard also matches a long name, cut to 8.3 as masks are.
  EXPECT_EQ(SelectedBy({"MY LONG?.TXT"}), "MYLO~LWT.TXT");
}

TEST_F(SelectFilesTest, ALiteralNameSelectsTheOneEntryItNames) {
  for (const char* name : {"Draft v1.doc", "Draft v2.doc", "Draft final.docx", "DRAFT", "draft.doc",
                           "longnamexy.txt", "longnameab.txt", "archive.tar.gz", "archive.tar.bz2",
                           "Quarterly report.txt", "QUARTERL.TXT", "ReadMe.txt", "README.TXT", ".hidden"}) {
    Write(name, "");
  }
  Write("sub/Draft v2.doc", "");
  Write("sub/Draft v1.doc", "");
  struct Case {
    std::vector<std::string> arguments;
    bool recurse;
    const char* selected;
  } cases[] = {
      // By its host name, whatever its length, blanks or periods.
      {{"Draft v2.doc"}, false, "DRAF~XNC.DOC"},
      {{"longnamexy.txt"}, false, "LONG~TLP.TXT"},
      {{"archive.tar.gz"}, false, "ARCH~BY7.GZ"},
      {{"Quarterly report.txt"}, false, "QUAR~YAC.TXT"},
      // By its DOS name, and by its long name in any case.
      {{"DRAF~XNC.DOC"}, false, "DRAF~XNC.DOC"},
      {{"draft V2.DOC"}, false, "DRAF~XNC.DOC"},
      {{"DRAFT"}, false, "DRAFT"},
      {{"draft.doc"}, false, "DRAFT.DOC"},
      // The host name itself comes first: "ReadMe.txt" has an alias, README.TXT is another file's.
      {{"ReadMe.txt"}, false, "READ~GHT.TXT"},
      {{"readme.txt"}, false, "README.TXT"},
      // In every directory of the walk.
      {{"Draft v2.doc"}, true, "DRAF~XNC.DOC SUB/ DRAF~XNC.DOC -"},
      // A name that no entry has selects nothing, valid 8.3 or not; a hidden file is never taken.
      {{"Draft v3.doc"}, false, ""},
      {{"LONGNAME.TXT"}, false, ""},
      {{".hidden"}, false, ""},
      // Literals and masks together, each file once.
      {{"Draft v2.doc", "DRAF*.*", "DRAFT"}, false, "DRAFT DRAFT.DOC DRAF~EXL.DOC DRAF~FQO.DOC DRAF~XNC.DOC"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SelectedBy(c.arguments, c.recurse), c.selected) << c.arguments.front();
  }
}

TEST_F(SelectFilesTest, LiteralsBecomeTheMasksThatSelectArchivedRecords) {
  Write("Draft v2.doc", "");
  Write("ReadMe.txt", "");
  struct Case {
    const char* argument;
    bool deleting;
    std::vector<std::string> masks;  // what the catalogue matches records against
  } cases[] = {
      {"Draft v2.doc", false, {"DRAF~XNC.DOC"}},  // a file of the directory: its DOS name
      {"Draft v2.doc", true, {"DRAF~XNC.DOC"}},
      {"readme.txt", true, {"README.TXT"}},
      {"Draft v3.doc", false, {"DRAFT V3.DOC"}},  // names nothing: a mask, for reading only
      {"Draft v3.doc", true, {}},                 // and nothing where it would delete
      {"notes.txt", true, {"NOTES.TXT"}},         // a valid 8.3 name stands for itself
      {"*.doc", true, {"*.DOC"}},
  };
  for (const Case& c : cases) {
    CommandLine line;
    ParseCommandLine(std::vector<std::string>{"-V", "ARC", root().string() + "/" + c.argument}, line);
    EXPECT_EQ(CatalogueMasks(host_, line.files_dir, line.masks, line.literals, c.deleting), c.masks)
        << c.argument << " " << c.deleting;
  }
  EXPECT_TRUE(CatalogueMasks(host_, "C:", {"*.*"}, {""}, false).empty());  // no drive exists
  EXPECT_TRUE(CatalogueMasks(host_, "c:", {"README.TXT"}, {"readme.txt"}, false).empty());
}

TEST_F(SelectFilesTest, ANameOfCodePage866IsSelectedUnderItsDosName) {
  Write("отчёт.txt", "");
  EXPECT_EQ(Selected({"*.TXT"}, false, Dir()), Cp866("отчёт") + ".TXT");
}

TEST_F(SelectFilesTest, TheArchiveItselfIsNeverASource) {
  Write("arc.mkz", "old archive");
  Write("a.txt", "");
  Write("sub/arc.mkz", "another file of that name");
  EXPECT_EQ(Selected({"*.*"}, true, Dir(), Dir() + "ARC.MKZ"), "A.TXT SUB/ ARC.MKZ -");
  EXPECT_EQ(Selected({"*.*"}, true, Dir("sub"), Dir() + "SUB\\ARC.MKZ"), "");
  EXPECT_EQ(Selected({"*.*"}, false, Dir()), "A.TXT ARC.MKZ");
}

TEST_F(SelectFilesTest, ADirectoryThatCannotBeSearchedFindsNothing) {
  EXPECT_EQ(Selected({"*.*"}, true, Dir("missing")), "");
  EXPECT_EQ(Selected({"*.*"}, true, "C:"), "");
}

}  // namespace
}  // namespace mekzo
