#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "add_cli_support.h"
#include "archive/program.h"
#include "base/cp866.h"
#include "select/found_tree.h"
#include "select/select_files.h"

namespace mekzo {
namespace {

namespace fs = std::filesystem;

class SelectFilesTest : public cli::TempTree {
 protected:
  // The DOS path of the test's directory, ending with '\'.
  std::string Dir(const std::string& sub = "") const {
    return DosPathFromHost((sub.empty() ? root() : At(sub)).string()) + "\\";
  }

  // What SelectFiles finds, flattened: names, "NAME/" for a directory, "-" for its end.
  std::string Selected(const std::vector<std::string>& masks, bool recurse, const std::string& files_dir,
                       const std::string& archive_name = "") {
    Program program;
    program.command_line.archive_name = archive_name;
    count_ = SelectFiles(program.host, program.entries, program.list_head, files_dir, masks, recurse,
                         archive_name);
    FlattenTree(program.entries, program.list_head);
    std::string text;
    for (const CatalogueEntry* e = program.list_head.next; e != nullptr && e->next != nullptr; e = e->next) {
      if (!text.empty()) text += ' ';
      text += e->kind == 'F' ? e->name : e->kind == 'D' ? e->name + "/" : std::string("-");
      if (e->kind == 'F') stamps_.push_back(e->stamp);
    }
    return text;
  }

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
  ASSERT_EQ(std::system(("mkfifo " + cli::Quote(At("pipe.txt").string())).c_str()), 0);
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

TEST_F(SelectFilesTest, LongNamesGetAliasesAndTheirLongNamesStillMatch) {
  Write("My Long Report.txt", "");
  Write("short.txt", "");
  Write("archive.tar.gz", "");
  EXPECT_EQ(Selected({"*.TXT"}, false, Dir()), "MYLO~LWT.TXT SHORT.TXT");
  // The mask a shell expands from the long name, upper-cased as every argument is.
  EXPECT_EQ(Selected({"MY LONG REPORT.TXT"}, false, Dir()), "MYLO~LWT.TXT");
  EXPECT_EQ(Selected({"ARCHIVE.TAR.GZ"}, false, Dir()), "ARCH~BY7.GZ");
  EXPECT_EQ(Selected({"*.GZ"}, false, Dir()), "ARCH~BY7.GZ");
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
