// Mekzo run from scripts, pipes and logs: answers from a pipe and from a terminal, the
// reasons and warnings of standard error, logs without the spinner, the last line ended.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "add_cli_support.h"
#include "format/checksum.h"
#include "pty_runner.h"
#include "record_bytes.h"

namespace mekzo {
namespace {

namespace fs = std::filesystem;

std::string File(const std::string& name, const std::string& data) { return test::CheckedFile(name, data); }

const std::string kQuestion = "  - File already exists. Delete ? (y,n) ";

class ConsoleTest : public test::TempTree {
 protected:
  // ARC.MKZ holds A.TXT, B.TXT and C.TXT; out/ holds older copies of all three.
  void WriteArchiveAndOlderCopies() {
    test::WriteBytes(At("arc.mkz"), File("A.TXT", "new a") + File("B.TXT", "new b") + File("C.TXT", "new c"));
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) Write(std::string("out/") + name, "old");
  }
  std::string Contents() const { return Read("out/A.TXT") + "," + Read("out/B.TXT") + "," + Read("out/C.TXT"); }

  // Runs `feed | mekzo args` in the root, standard input a real pipe; with `merged`
  // standard error goes where standard output goes.
  test::CliRun Piped(const std::string& feed, const std::vector<std::string>& args, bool merged = false) {
    const test::RunResult result = test::RunMekzo(root(), args, {std::nullopt, feed + " | ", merged});
    test::CliRun run;
    run.status = result.status;
    run.all = result.out;
    run.err = result.err;
    const std::size_t banner = run.all.find("Software.\n\n");
    run.out = banner == std::string::npos ? std::string() : run.all.substr(banner + 11);
    return run;
  }
};

TEST_F(ConsoleTest, AnswersFromAPipeTakeALineEach) {
  const struct {
    const char* feed;
    const char* answers;  // what each of the three questions gets
    const char* contents;
  } cases[] = {
      {"yes", "Yes Yes Yes ", "new a,new b,new c"},
      {"printf 'y\\nn\\n'", "Yes No  No  ", "new a,old,old"},  // the end of input is no
      {"printf 'n\\n'", "No  No  No  ", "old,old,old"},
      {"printf 'yes please\\n\\nY\\n'", "Yes No  Yes ", "new a,old,new c"},  // an empty line is no
  };
  for (const auto& c : cases) {
    WriteArchiveAndOlderCopies();
    const test::CliRun run = Piped(c.feed, {"-E", "ARC", "out/"});
    EXPECT_EQ(run.status, 0) << c.feed << run.all;
    const std::string answers = c.answers;
    std::string expected = "Распаковываю архив ARC.MKZ\n";
    for (int i = 0; i < 3; ++i) {
      expected += std::string("\nOUT\\") + "ABC"[i] + ".TXT" + kQuestion + answers.substr(4 * i, 4) + "OK";
    }
    EXPECT_EQ(run.out, expected + "\n") << c.feed;
    EXPECT_EQ(Contents(), c.contents) << c.feed;
  }
}

TEST_F(ConsoleTest, KeysTypedAheadAtATerminalDoNotAnswer) {
  WriteArchiveAndOlderCopies();
  fs::remove(At("out/B.TXT"));
  fs::remove(At("out/C.TXT"));
  test::PtySession pty;
  ASSERT_TRUE(pty.Open());
  // "y" and Enter typed before the question: without the discard, "y" would answer it.
  pty.Type("y\n");
  pty.Start(root().string(), {"-E", "ARC", "out/"});
  ASSERT_TRUE(pty.WaitForKeyRead()) << pty.shown();
  pty.Type("n");
  EXPECT_EQ(pty.Finish(), 0);
  EXPECT_NE(pty.shown().find("\nOUT\\A.TXT  o\b" + kQuestion.substr(2) + "No  OK\nOUT\\B.TXT  .\bOK\n"),
            std::string::npos)
      << pty.shown();
  EXPECT_EQ(Read("out/A.TXT"), "old");
  EXPECT_EQ(Read("out/B.TXT"), "new b");
}

TEST_F(ConsoleTest, ReasonsOnStandardErrorBesideTheSameStandardOutput) {
  Write("src/a.txt", "abc");
  test::WriteBytes(At("arc.mkz"), File("A.TXT", "a") + File("B.TXT", "b"));
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  } cases[] = {
      // The new archive cannot be made in a directory that does not exist.
      {{"-A", "nodir/arc", "src/"},
       "Создаю архив NODIR\\ARC.MKZ\nНе могу записать на диск!\n",
       "mekzo: NODIR: No such file or directory\n", 7},
      {{"-E", "ARC", "nothere/"},
       "Распаковываю архив ARC.MKZ\n\nNOTHERE\\A.TXT  Can not create file\n\nNOTHERE\\B.TXT  Can not create file\n",
       "mekzo: NOTHERE/!!!!!!!!: No such file or directory\nmekzo: NOTHERE/!!!!!!!!: No such file or directory\n", 11},
      {{"-V", "NOPE"}, "Не могу найти архив NOPE.MKZ!\n", "mekzo: NOPE.MKZ: No such file or directory\n", 6},
  };
  for (const auto& c : cases) {
    const test::CliRun run = Mekzo(c.args);
    EXPECT_EQ(run.status, c.status) << c.args[1];
    EXPECT_EQ(run.out, c.out) << c.args[1];
    EXPECT_EQ(run.err, c.err) << c.args[1];
  }
  EXPECT_FALSE(fs::exists(At("NOTHERE")));

  // Where both go to one place, each reason follows the line that reports its failure.
  const test::CliRun run = Piped("true", {"-E", "ARC", "nothere/"}, /*merged=*/true);
  EXPECT_EQ(run.out,
            "Распаковываю архив ARC.MKZ\n\nNOTHERE\\A.TXT  Can not create file\n"
            "mekzo: NOTHERE/!!!!!!!!: No such file or directory\n\nNOTHERE\\B.TXT  Can not create file\n"
            "mekzo: NOTHERE/!!!!!!!!: No such file or directory\n");
}

TEST_F(ConsoleTest, OptionsThatDoNothingAreWarnedAbout) {
  test::WriteBytes(At("arc.mkz"), File("A.TXT", "a"));
  const std::string warning = "mekzo: warning: option ";
  const std::string letters = " does nothing (the options are A, U, F, M, D, E, T, V, S, R, H)\n";
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> same_as;  // what standard output is byte for byte the same as
    std::string err;
  } cases[] = {
      {{"-x", "-l", "ARC"}, {"ARC"}, warning + "'-x'" + letters + warning + "'-l'" + letters},
      {{"--list", "ARC"}, {"ARC"}, warning + "'--list'" + letters},
      {{"-", "ARC"}, {"ARC"}, warning + "'-' has no letter and does nothing\n"},
      {{"-tr", "ARC"},
       {"-t", "ARC"},
       warning + "'-tr' counts as '-t' alone; write each option as an argument of its own: -t -r\n"},
      {{"/v", "-h", "ARC"}, {"ARC"}, ""},  // letters that count, H among them
  };
  for (const auto& c : cases) {
    const test::CliRun run = Mekzo(c.args);
    const test::CliRun plain = Mekzo(c.same_as);
    EXPECT_EQ(run.status, plain.status) << c.args[0];
    EXPECT_EQ(run.all, plain.all) << c.args[0];
    EXPECT_EQ(run.err, c.err) << c.args[0];
    EXPECT_EQ(plain.err, "");
  }
}

TEST_F(ConsoleTest, ALogHasNoSpinnerAndItsLastLineIsEnded) {
  Write("src/a.txt", std::string(9000, 'a'));
  Write("src/b.txt", "bee");
  fs::create_directories(At("out"));
  // Each command's log ends with its last line, ended; packing keeps its marks.
  const struct {
    std::vector<std::string> args;
    std::string tail;
  } cases[] = {
      {{"-A", "ARC", "src/a.txt"}, "\nSRC\\A.TXT .***.\n"},
      {{"-U", "ARC", "src/*.txt"}, "\nSRC\\B.TXT ..\n"},
      {{"-F", "ARC", "src/b.txt"}, "\nSRC\\B.TXT ..\n"},
      {{"-E", "ARC", "out/"}, "\nOUT\\A.TXT  OK\nOUT\\B.TXT  OK\n"},
      {{"-M", "ARC", "src/*.*"}, "\nSRC\\A.TXT .***.\nSRC\\B.TXT ..\n"},
  };
  for (const auto& c : cases) {
    const test::CliRun run = Mekzo(c.args);
    EXPECT_EQ(run.status, 0) << c.args[0] << run.all;
    ASSERT_GE(run.all.size(), c.tail.size()) << c.args[0];
    EXPECT_EQ(run.all.substr(run.all.size() - c.tail.size()), c.tail) << c.args[0] << "\n" << run.all;
    EXPECT_EQ(run.all.find('\b'), std::string::npos) << c.args[0];
  }
}

}  // namespace
}  // namespace mekzo
