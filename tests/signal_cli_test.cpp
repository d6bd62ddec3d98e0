// Signals and file-size limits end a run the way its errors do: the run's own temporary
// files go, the old archive stays byte for byte, and the status says what happened.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "add_cli_support.h"
#include "host/fault_switch.h"
#include "generators.h"

namespace mekzo {
namespace {

namespace fs = std::filesystem;


class SignalTest : public test::TempTree {
 protected:
  // a.txt and b.txt to pack, sub/c.txt below them, and ARC.MKZ holding an older A.TXT.
  void WriteTree() {
    Write("a.txt", std::string(3000, 'a'), 1500000000);
    ASSERT_EQ(Mekzo({"-A", "ARC", "a.txt"}).status, 0);
    Write("a.txt", std::string(40000, 'x') + "changed", 1600000000);
    Write("b.txt", std::string(20000, 'b'));
    Write("sub/c.txt", "c");
  }
  // What is there besides the harness's own files.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root())) {
      const std::string name = fs::relative(e.path(), root()).string();
      if (!name.starts_with(".")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

#ifdef MEKZO_FAULTS
// The test build sends the signal from inside the program, at a chosen call: the moment
// is the same in every run, in the middle of the work.
TEST_F(SignalTest, DuringEveryOperationThatWritesAnArchive) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* at;  // the call at which the signal comes
  } operations[] = {
      {"A", {"-A", "-R", "ARC", "*.*"}, "write:3"},
      {"U", {"-U", "-R", "ARC", "*.*"}, "write:3"},
      {"F", {"-F", "ARC", "*.*"}, "write:2"},
      {"M", {"-M", "ARC", "*.TXT"}, "write:3"},
      {"M after the replacement", {"-M", "ARC", "*.TXT"}, "unlink:1"},
      {"D", {"-D", "ARC", "A.TXT"}, "fsync:1"},
      {"S", {"-S", "ARC"}, "write:2"},
      {"new archive", {"-A", "NEW", "*.TXT"}, "write:3"},
  };
  for (const auto& op : operations) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(op.what) + ", signal " + std::to_string(signal_number));
      fs::remove_all(root());
      fs::create_directories(root());
      WriteTree();
      const std::string old_archive = Read("ARC.MKZ");
      const std::vector<std::string> before = Names();
      const test::CliRun run =
          Mekzo(op.args, "", "", "MEKZO_FAULT=" + std::string(op.at) + ":sig" + std::to_string(signal_number) + " ");
      EXPECT_EQ(run.status, 128 + signal_number) << run.all;
      if (std::string(op.what) == "M after the replacement") {
        // The new archive is in place and holds the sources, of which the first is gone.
        EXPECT_EQ(test::Layout(Read("ARC.MKZ")), "A.TXT B.TXT");
        EXPECT_FALSE(fs::exists(At("a.txt")));
        EXPECT_EQ(Names(), (std::vector<std::string>{"ARC.MKZ", "b.txt", "sub", "sub/c.txt"}));
        continue;
      }
      EXPECT_TRUE(Read("ARC.MKZ") == old_archive);
      // No MK* file, no ARC.EXE or NEW.MKZ: exactly what was there before.
      EXPECT_EQ(Names(), before);
    }
  }
}

TEST_F(SignalTest, DuringExtraction) {
  // Larger than what is decoded ahead whole: it is written block by block.
  Write("big.bin", test::Noise(1200000, 7));
  Write("small.txt", "small");
  ASSERT_EQ(Mekzo({"-A", "ARC", "*.*"}).status, 0);
  const std::string archive = Read("ARC.MKZ");
  fs::create_directories(At("out"));
  const struct {
    const char* at;
    std::vector<std::string> names;
  } cases[] = {
      // With the second write of the large file's data: BIG.BIN had not its name yet, and
      // its unfinished temporary is gone.
      {"write:2", {"ARC.MKZ", "big.bin", "out", "small.txt"}},
      // While the complete temporary is renamed: the signal waits for the rename, so the
      // file has its name and no temporary is left behind.
      {"rename:1", {"ARC.MKZ", "big.bin", "out", "out/BIG.BIN", "small.txt"}},
  };
  for (const auto& c : cases) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(c.at) + ", signal " + std::to_string(signal_number));
      fs::remove_all(At("out"));
      fs::create_directories(At("out"));
      const test::CliRun run = Mekzo({"-E", "ARC", "out/"}, "", "",
                                     "MEKZO_FAULT=" + std::string(c.at) + ":sig" + std::to_string(signal_number) + " ");
      EXPECT_EQ(run.status, 128 + signal_number) << run.all << run.err;
      EXPECT_EQ(Names(), c.names) << run.all;
      EXPECT_TRUE(Read("ARC.MKZ") == archive);
    }
  }
  EXPECT_TRUE(Read("out/BIG.BIN") == Read("big.bin"));
}
#endif

// From outside, as a user's Ctrl-C or a kill would: while E waits for the answer to its
// question, the data sits complete in the temporary, which goes with the run.
TEST_F(SignalTest, WhileTheQuestionWaitsForAnAnswer) {
  Write("a.txt", "new");
  ASSERT_EQ(Mekzo({"-A", "ARC", "a.txt"}).status, 0);
  fs::create_directories(At("out"));
  Write("out/A.TXT", "old");
  int answers[2];
  ASSERT_EQ(pipe(answers), 0);
  const pid_t child = fork();
  if (child == 0) {
    dup2(answers[0], 0);
    close(answers[0]);
    close(answers[1]);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    if (chdir(root().c_str()) != 0) _exit(127);
    execl(MEKZO_BINARY, MEKZO_BINARY, "-E", "ARC", "out/", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(answers[0]);
  // The question is asked once the temporary is complete: wait for it.
  bool asked = false;
  for (int i = 0; i < 2000 && !asked; ++i) {
    for (const auto& e : fs::directory_iterator(At("out"))) asked = asked || e.path().filename() == "!!!!!!!!";
    if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the run goes on to read the answer
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(answers[1]);
  EXPECT_TRUE(asked);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_EQ(Read("out/A.TXT"), "old");
  EXPECT_FALSE(fs::exists(At("out/!!!!!!!!")));
}

// Past a file-size limit a write fails as on a full disk; the limit's signal does not end
// the program in silence.
TEST_F(SignalTest, AFileSizeLimitIsAWriteError) {
  Write("big.bin", test::Noise(200000, 7));
  Write("small.txt", "small");
  ASSERT_EQ(Mekzo({"-A", "ARC", "small.txt"}).status, 0);
  const std::string old_archive = Read("ARC.MKZ");
  const test::CliRun add = Mekzo({"-A", "ARC", "*.*"}, "", "", "ulimit -f 64; ");  // 32 KiB
  EXPECT_EQ(add.status, 1) << add.all;  // the packer's write error
  EXPECT_NE(add.out.find("Не могу записать на диск!"), std::string::npos) << add.out;
  EXPECT_TRUE(Read("ARC.MKZ") == old_archive);
  EXPECT_EQ(Names(), (std::vector<std::string>{"ARC.MKZ", "big.bin", "small.txt"}));

  ASSERT_EQ(Mekzo({"-A", "ARC", "*.*"}).status, 0);
  fs::create_directories(At("out"));
  const test::CliRun extract = Mekzo({"-E", "ARC", "out/"}, "", "", "ulimit -f 64; ");
  EXPECT_EQ(extract.status, 11) << extract.all;
  EXPECT_NE(extract.out.find("Can not write to disk"), std::string::npos) << extract.out;
  EXPECT_FALSE(fs::exists(At("out/BIG.BIN")));
  EXPECT_FALSE(fs::exists(At("out/!!!!!!!!")));
  EXPECT_EQ(Read("out/SMALL.TXT"), "small");
}

}  // namespace
}  // namespace mekzo
