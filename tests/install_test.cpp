// What `cmake --install` and the Debian package put in place, and that each installed
// file does its work: the program (stripped too), the man page, the magic file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "add_cli_support.h"
#include "cli_runner.h"
#include "base/exit_status.h"
#include "driver/usage.h"

namespace mekzo::test {
namespace {
namespace fs = std::filesystem;

// Runs a shell command; its standard output and standard error together.
RunResult Shell(const std::string& command) {
  RunResult result;
  // popen hands back standard output alone, so the suffix folds standard error into it. In a chain
  // such as "cd X && program" the suffix binds to the last command, so a failing cd shows in the
  // status and not in the text.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  // Reading on to end of file keeps a talkative command from blocking on a full pipe before pclose
  // waits for it. The count n keeps zero bytes in the output.
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.out.append(buffer, n);
  const int status = pclose(pipe);
  // An exit status lies between 0 and 255, so -1 for a shell ended by a signal cannot be mistaken
  // for one.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Asks the shell's own "command -v", which succeeds only if the name can be run. The name goes in
// unquoted, so pass a plain program name.
bool Have(const std::string& tool) { return Shell("command -v " + tool + " >/dev/null").status == 0; }

// Taking a path lets the string macros of the build convert by themselves, so they and the results
// of At() go through the same quoting.
std::string Quoted(const fs::path& path) { return test::Quote(path.string()); }

// Paths are relative to the installation prefix, because two tests read them differently: At()
// puts the scratch prefix in front, the package test puts "./usr/" there. A newly installed file
// is checked in both places once it is added here; a file that is not listed goes unnoticed.
const std::vector<std::string> kInstalled = {
    "bin/mekzo",
    "share/man/man1/mekzo.1",
    "share/bash-completion/completions/mekzo",
    "share/mime/packages/mekzo.xml",
    "share/mekzo/mekzo.magic",
};

// One installation of this build into a scratch prefix, shared by the tests of the suite.
class Installed : public ::testing::Test {
 protected:
  // GoogleTest calls this once before the first test of the suite. The scratch directory must
  // exist before the command is built from its path, and the outcome is kept for SetUp() to judge.
  static void SetUpTestSuite() {
    prefix_ = std::make_unique<TempDir>();
    install_ = Shell(Quoted(MEKZO_CMAKE) + " --install " + Quoted(MEKZO_BUILD_DIR) + " --prefix " + Quoted(prefix_->path()));
  }
  // After this prefix_ is null, so At() may be used only while the suite runs.
  static void TearDownTestSuite() { prefix_.reset(); }
  // A fatal failure in SetUp() keeps the test body from running, so after a failed installation
  // each test reports the installer's output instead of missing files.
  void SetUp() override { ASSERT_EQ(install_.status, 0) << install_.out; }

  // Pass a relative path: joining an absolute one with operator/ would drop the prefix and point
  // into the real system.
  static fs::path At(const std::string& relative) { return prefix_->path() / relative; }

  static std::unique_ptr<TempDir> prefix_;
  static RunResult install_;
};
std::unique_ptr<TempDir> Installed::prefix_;
RunResult Installed::install_;

TEST_F(Installed, PutsEveryFileInItsPlace) {
  for (const std::string& file : kInstalled) EXPECT_TRUE(fs::is_regular_file(At(file))) << file;
  // The execute bit for others is the one that counts here, since the owner's alone would leave a
  // system-wide program unusable to other users.
  EXPECT_NE(fs::status(At("bin/mekzo")).permissions() & fs::perms::others_exec, fs::perms::none);
  // Input from /dev/null gives the program end of file at once, so it cannot sit waiting on a
  // terminal.
  const RunResult banner = Shell(Quoted(At("bin/mekzo")) + " </dev/null");
  EXPECT_EQ(banner.status, 0);
  EXPECT_EQ(banner.out.substr(0, kBanner.size()), kBanner);
  // The MIME entry is one that the shared-mime-info database takes.
  if (Have("update-mime-database")) {
    // The tool turns packages/mekzo.xml into one file per type under the scratch prefix, so the
    // system's own database stays untouched. The files it adds remain there for the later tests of
    // the suite.
    const RunResult mime = Shell("update-mime-database " + Quoted(At("share/mime")));
    EXPECT_EQ(mime.status, 0) << mime.out;
    EXPECT_TRUE(fs::exists(At("share/mime/application/x-mekzo.xml")));
  }
}

TEST_F(Installed, CompletionOffersOptionsThenArchivesThenFiles) {
  TempDir work;
  work.Write("WORK.MKZ", "");
  work.Write("old.exe", "");
  work.Write("notes.txt", "");
  fs::create_directory(work / "sub");
  // What bash would offer for the words typed so far, the last one being completed.
  auto offered = [&](const std::string& words) {
    // Plays the part of bash: it fills COMP_WORDS, points COMP_CWORD at the last word (index 3 for
    // the four words of mekzo -a /A ""), calls the function and prints COMPREPLY. LC_ALL=C makes
    // sort go by bytes, so WORK.MKZ comes before old.exe in any environment.
    return Shell("cd " + Quoted(work.path()) + " && LC_ALL=C bash -c 'source " +
                 At("share/bash-completion/completions/mekzo").string() +
                 "; COMP_WORDS=(" + words + "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _mekzo; "
                 "printf \"%s\\n\" \"${COMPREPLY[@]}\" | sort'").out;
  };
  EXPECT_EQ(offered("mekzo -"), "-a\n-d\n-e\n-f\n-h\n-m\n-r\n-s\n-t\n-u\n-v\n");
  // /A counts as an option here and not as the archive, so the empty word after it still gets
  // archives.
  EXPECT_EQ(offered("mekzo -a /A \"\""), "WORK.MKZ\nold.exe\nsub\n");
  // After the archive bash's own completion of file names takes over.
  EXPECT_EQ(offered("mekzo -a WORK.MKZ n"), "\n");
}

TEST_F(Installed, AStrippedProgramMakesTheSameSelfExtractor) {
  if (!Have("strip")) GTEST_SKIP() << "strip is not installed";
  TempDir work;
  const fs::path stripped = work / "stripped";
  fs::copy_file(At("bin/mekzo"), stripped);
  const RunResult strip = Shell("strip " + Quoted(stripped));
  ASSERT_EQ(strip.status, 0) << strip.out;
  // Shows that strip really removed something; with equal sizes the comparison below would prove
  // nothing.
  ASSERT_LT(fs::file_size(stripped), fs::file_size(At("bin/mekzo")));

  const std::string archive = test::ReadBytes(MEKZO_SOURCE_DIR "/samples/SAMPLE.MKZ");
  std::vector<std::string> made;
  for (const fs::path& program : {At("bin/mekzo"), stripped}) {
    // The number of results so far names the directory, run0 and then run1, so the second run
    // cannot meet the first one's SAMPLE.EXE.
    const fs::path dir = work / ("run" + std::to_string(made.size()));
    fs::create_directory(dir);
    work.Write(dir.filename().string() + "/SAMPLE.MKZ", archive);
    const RunResult run = Shell("cd " + Quoted(dir) + " && " + Quoted(program) + " -s SAMPLE </dev/null");
    ASSERT_EQ(run.status, 0) << run.out;
    made.push_back(work.Read(dir.filename().string() + "/SAMPLE.EXE"));
  }
  // The stub takes 1850 bytes and the archive follows unchanged. This must be fatal, since
  // substr(1850) below throws on a shorter string. Once both results are equal, checking the first
  // one covers the second.
  ASSERT_EQ(made[0].size(), 1850 + archive.size());
  EXPECT_EQ(made[0], made[1]);
  EXPECT_EQ(made[0].substr(0, 1850), test::ReadBytes(MEKZO_BUILD_DIR "/sfx/MKSFX.EXE"));
  EXPECT_EQ(made[0].substr(1850), archive);
}

TEST_F(Installed, ManPageRendersWithoutWarnings) {
  if (!Have("man")) GTEST_SKIP() << "man is not installed";
  // The glossary is Russian: a UTF-8 locale renders it, as a user's terminal does.
  const std::string env = "LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat ";
  // With -l man formats the file at this path, so a page already on the system cannot stand in for
  // it.
  const std::string page = Quoted(At("share/man/man1/mekzo.1"));
  const RunResult warnings = Shell(env + "man --warnings -l " + page + " >/dev/null");
  EXPECT_EQ(warnings.status, 0);
  EXPECT_EQ(warnings.out, "");
  const RunResult shown = Shell(env + "man -l " + page + " 2>/dev/null");
  for (const char* heading : {"SYNOPSIS", "OPTIONS", "EXIT STATUS", "GLOSSARY", "EXAMPLES", "FILES"}) {
    EXPECT_NE(shown.out.find(heading), std::string::npos) << heading;
  }
  EXPECT_NE(shown.out.find("Плохой архив!"), std::string::npos);
}

// The man page's source as a reader sees its words: roff's escaped minus is a hyphen.
std::string ManPageText() {
  std::string page = test::ReadBytes(MEKZO_SOURCE_DIR "/dist/mekzo.1");
  // Only the backslash goes, so "\-a" becomes "-a". Each pass removes one match, which ends the
  // loop.
  for (std::size_t at; (at = page.find("\\-")) != std::string::npos;) page.erase(at, 1);
  return page;
}

TEST(ManPage, DescribesEveryOptionOfTheUsageScreen) {
  const std::string page = ManPageText();
  std::istringstream usage(UsageText());
  int options = 0;
  for (std::string line; std::getline(usage, line);) {
    // "     A         Append files to archive"
    if (line.size() < 7 || line.compare(0, 5, "     ") != 0 || line[6] != ' ') continue;
    // The cast matters because tolower is undefined for a negative char, which a byte above 127
    // may be.
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(line[5])));
    // For the row of A this looks for ".TP", then ".B -a" alone on its line, so a mention of -a in
    // running text does not count.
    EXPECT_NE(page.find(std::string(".TP\n.B -") + letter + "\n"), std::string::npos) << line;
    ++options;
  }
  // If the layout of the usage screen changed, the filter above could skip all its lines and the
  // test would pass without checking anything.
  EXPECT_GE(options, 10);
}

// Every Russian text in the program's source is in the man page's glossary (texts made
// of pieces are found piece by piece), so that no message goes unexplained.
TEST(ManPage, ExplainsEveryRussianTextOfTheProgram) {
  const std::string page = ManPageText();
  // A page without this heading makes find return npos and substr throw, which fails the test. The
  // text runs to the end of the page, so later sections are searched too.
  const std::string glossary = page.substr(page.find(".SH GLOSSARY"));
  // The raw string needs its own delimiter because the pattern itself contains )" and would end a
  // plain one early.
  const std::regex text(R"re(Cp866\("([^"]*)"\))re");
  int texts = 0;
  for (const auto& entry : fs::recursive_directory_iterator(MEKZO_SOURCE_DIR "/src")) {
    if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
    const std::string source = test::ReadBytes(entry.path());
    for (std::sregex_iterator it(source.begin(), source.end(), text), end; it != end; ++it) {
      const std::string russian = (*it)[1];
      if (russian == "голова") continue;  // the catalogue's head, never shown
      EXPECT_NE(glossary.find(russian), std::string::npos) << entry.path() << ": \"" << russian << "\"";
      ++texts;
    }
  }
  // The messages a run ends with live in one table, their pieces around the place holder.
  const std::regex place_holder("NAME|PATH|DIR");
  for (const ExitRow& row : kExitTable) {
    const std::string message(row.message);
    // The -1 selects the stretches between matches: "X NAME Y" yields "X " and " Y", blanks
    // included. The iterator points into message, which therefore must be a named string that
    // outlives it.
    for (std::sregex_token_iterator it(message.begin(), message.end(), place_holder, -1), end; it != end; ++it) {
      const std::string piece = *it;
      // Cyrillic in UTF-8 has the top bit set in each byte, so this passes over pieces of plain
      // ASCII, and empty ones too.
      if (std::all_of(piece.begin(), piece.end(), [](char c) { return (c & 0x80) == 0; })) continue;
      EXPECT_NE(glossary.find(piece), std::string::npos) << "exit message \"" << piece << "\"";
      ++texts;
    }
  }
  EXPECT_GT(texts, 20);
}

TEST_F(Installed, MagicFileNamesPlainAndSelfExtractingArchives) {
  if (!Have("file")) GTEST_SKIP() << "file is not installed";
  TempDir work;
  work.Write("in/NOTE.TXT", "a file record comes first\n");
  // Running inside "in" stores the bare name NOTE.TXT, so the archive begins with a file record
  // and no directory.
  ASSERT_EQ(Shell("cd " + Quoted(work / "in") + " && " + Quoted(At("bin/mekzo")) + " -a ../PLAIN NOTE.TXT").status, 0);
  fs::copy_file(MEKZO_SOURCE_DIR "/samples/SAMPLE.MKZ", work / "SAMPLE.MKZ");  // a directory record first
  ASSERT_EQ(Shell("cd " + Quoted(work.path()) + " && " + Quoted(At("bin/mekzo")) + " -s SAMPLE </dev/null").status, 0);
  work.Write("OTHER.EXE", "MZ" + std::string(3000, '\x90'));  // some other DOS program
  const struct {
    const char* name;
    std::string expected;
  } cases[] = {
      {"PLAIN.MKZ", "Mekzo archive"},
      {"SAMPLE.MKZ", "Mekzo archive"},
      {"SAMPLE.EXE", "Mekzo self-extracting archive"},
      {"OTHER.EXE", ""},
  };
  const std::string magic = Quoted(At("share/mekzo/mekzo.magic"));
  for (const auto& c : cases) {
    // -m replaces the system's magic with the installed file, and -b leaves out the file name,
    // which would otherwise come first and contain no verdict.
    const RunResult named = Shell("file -b -m " + magic + " " + Quoted(work / c.name));
    EXPECT_EQ(named.status, 0) << named.out;
    if (c.expected.empty()) {
      EXPECT_EQ(named.out.find("Mekzo"), std::string::npos) << c.name << ": " << named.out;
    } else {
      EXPECT_EQ(named.out.substr(0, c.expected.size()), c.expected) << c.name << ": " << named.out;
    }
  }
  EXPECT_EQ(Shell("file -b -i -m " + magic + " " + Quoted(work / "PLAIN.MKZ")).out.find("application/x-mekzo"), 0u);
}

TEST(DebianPackage, HoldsTheInstalledFiles) {
  if (!Have("dpkg-deb")) GTEST_SKIP() << "dpkg-deb is not installed";
  TempDir out;
  // cpack takes its configuration from the current directory, hence the cd; -B sends the package
  // to the scratch directory.
  const RunResult made = Shell("cd " + Quoted(MEKZO_BUILD_DIR) + " && " + Quoted(MEKZO_CPACK) + " -G DEB -B " + Quoted(out.path()));
  ASSERT_EQ(made.status, 0) << made.out;
  fs::path deb;
  for (const auto& entry : fs::directory_iterator(out.path())) {
    if (entry.path().extension() == ".deb") deb = entry.path();
  }
  ASSERT_FALSE(deb.empty()) << made.out;
  const RunResult listed = Shell("dpkg-deb -c " + Quoted(deb));
  ASSERT_EQ(listed.status, 0) << listed.out;
  for (const std::string& file : kInstalled) {
    // The newline ties the match to the end of a row, so a longer name, such as a man page with
    // .gz added, does not pass for the listed one.
    EXPECT_NE(listed.out.find("./usr/" + file + "\n"), std::string::npos) << file << "\n" << listed.out;
  }
  const RunResult fields = Shell("dpkg-deb -f " + Quoted(deb) + " Package Version Section Maintainer Depends Description");
  ASSERT_EQ(fields.status, 0) << fields.out;
  EXPECT_NE(fields.out.find("Package: mekzo\n"), std::string::npos) << fields.out;
  // The number is spelled out, so a new release has to change it here too.
  EXPECT_NE(fields.out.find("Version: 1.2.0\n"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("Section: utils\n"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("Maintainer: "), std::string::npos) << fields.out;
  // The library dependencies are found in the program itself.
  EXPECT_NE(fields.out.find("libc6"), std::string::npos) << fields.out;
}

}  // namespace
}  // namespace mekzo::test
