// T on whole and damaged archives: one line per file, the summary, the status, and nothing
// written anywhere.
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
std::string Dir(const std::string& name) { return test::DirRecordBytes(name); }
std::string End() { return test::DirEndBytes(); }

// Text that packs well: the packer keeps it coded (method 1).
std::string Text(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of the sample text\n";
  return text;
}

class TestFilesTest : public test::TempTree {
 protected:
  // A.TXT, the directory DOC holding B.TXT and SUB\D.DAT, and C.TXT.
  std::string Sample() const {
    return File("A.TXT", "alpha") + Dir("DOC") + File("B.TXT", "beta") + Dir("SUB") + File("D.DAT", "delta") +
           End() + End() + File("C.TXT", "gamma");
  }

  // Every entry below the root with its size, so that nothing written goes unseen.
  std::string Tree() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root())) {
      names.push_back(fs::relative(e.path(), root()).string() +
                      (e.is_regular_file() ? ":" + std::to_string(e.file_size()) : "/"));
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& n : names) text += n + " ";
    return text;
  }

  // Runs T and checks that it wrote nothing and asked nothing.
  test::CliRun Test(const std::vector<std::string>& args) {
    const std::string before = Tree();
    std::vector<std::string> all{"-T"};
    all.insert(all.end(), args.begin(), args.end());
    test::CliRun run = Mekzo(all, "", "y\ny\ny\n");
    EXPECT_EQ(Tree(), before);
    EXPECT_EQ(run.out.find("(y,n)"), std::string::npos) << run.out;
    return run;
  }
};

TEST_F(TestFilesTest, AWholeArchiveIsOkFileByFile) {
  test::WriteBytes(At("arc.mkz"), Sample());
  test::CliRun run = Test({"ARC"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(run.out, "Проверяю архив ARC.MKZ\n\nA.TXT  OK\nC.TXT  OK\n2 file(s): 2 OK, 0 failed\n");
  EXPECT_EQ(run.err, "");

  // With R the files below show their path inside the archive; an output directory in
  // the file arguments plays no part, nor is it made.
  run = Test({"-R", "ARC", "out/*.*"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(run.out,
            "Проверяю архив ARC.MKZ\n\nA.TXT  OK\nDOC\\B.TXT  OK\nDOC\\SUB\\D.DAT  OK\nC.TXT  OK\n"
            "4 file(s): 4 OK, 0 failed\n");

  // Inside an archive directory, with masks.
  run = Test({"-R", "ARC*DOC", "*.DAT"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(run.out, "Проверяю архив ARC.MKZ\n\nSUB\\D.DAT  OK\n1 file(s): 1 OK, 0 failed\n");
}

TEST_F(TestFilesTest, PackedFilesAndASelfExtractingArchive) {
  Write("src/a.txt", Text(3000));
  Write("src/b.txt", Text(40));
  Write("src/e.txt", "");
  ASSERT_EQ(Mekzo({"-A", "ARC", "src/"}).status, 0);
  ASSERT_EQ(test::Records(test::ReadBytes(At("ARC.MKZ")))[0].method, 1);
  const std::string lines = "\nA.TXT  OK\nB.TXT  OK\nE.TXT  OK\n3 file(s): 3 OK, 0 failed\n";
  test::CliRun run = Test({"ARC"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(run.out, "Проверяю архив ARC.MKZ\n" + lines);

  ASSERT_EQ(Mekzo({"-S", "ARC"}).status, 0);
  run = Test({"ARC.EXE"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(run.out, "Проверяю архив ARC.EXE\n" + lines);
}

TEST_F(TestFilesTest, DamagedFilesFailAndTheOthersAreStillTested) {
  Write("src/a.txt", Text(3000));
  Write("src/b.txt", Text(2000));
  Write("src/c.txt", "small");
  ASSERT_EQ(Mekzo({"-A", "ARC", "src/"}).status, 0);
  std::string bytes = test::ReadBytes(At("ARC.MKZ"));
  const std::vector<test::Record> records = test::Records(bytes);
  ASSERT_EQ(records.size(), 3u);
  // The coded data of A.TXT gets one byte wrong in its middle, the stored data of C.TXT
  // too: the one no longer decodes to its checksum (or at all), the other fails its
  // checksum.
  bytes[static_cast<std::size_t>(records[0].offset + records[0].length / 2)] ^= 0x20;
  bytes[static_cast<std::size_t>(records[2].offset + records[2].length - 1)] ^= 0x01;
  test::WriteBytes(At("ARC.MKZ"), bytes);

  const test::CliRun run = Test({"ARC"});
  EXPECT_EQ(run.status, 11) << run.all;
  const std::size_t a = run.out.find("\nA.TXT  ");
  ASSERT_NE(a, std::string::npos) << run.out;
  const std::string a_line = run.out.substr(a + 8, run.out.find('\n', a + 1) - a - 8);
  EXPECT_TRUE(a_line == "File failed CRC-32 check !" || a_line == "Can not unpack: bad archive" ||
              a_line == "Eof occured: can not read")
      << a_line;
  EXPECT_NE(run.out.find("\nB.TXT  OK\nC.TXT  File failed CRC-32 check !\n3 file(s): 1 OK, 2 failed\n"),
            std::string::npos)
      << run.out;
}

TEST_F(TestFilesTest, RecordsThatCannotBeUnpacked) {
  test::FileRecordFields method;
  method.name = "METHOD.TXT";
  method.data = "xx";
  method.method = 9;
  test::FileRecordFields version = method;
  version.name = "VERSION.TXT";
  version.method = 0;
  std::string version_bytes = test::FileRecordBytes(version);
  version_bytes[21] = 0x12;  // one past the newest version
  test::WriteBytes(At("arc.mkz"), test::FileRecordBytes(method) + version_bytes + File("OK.TXT", "fine"));
  const test::CliRun run = Test({"ARC"});
  EXPECT_EQ(run.status, 11) << run.all;
  EXPECT_EQ(run.out,
            "Проверяю архив ARC.MKZ\n\nMETHOD.TXT  UnKnown packing method: may be bad archive\n"
            "VERSION.TXT  Can not unpack by this version\nOK.TXT  OK\n3 file(s): 1 OK, 2 failed\n");
}

TEST_F(TestFilesTest, ACutArchive) {
  Write("src/a.txt", "first");
  Write("src/b.txt", Text(2000));
  ASSERT_EQ(Mekzo({"-A", "ARC", "src/"}).status, 0);
  const std::string bytes = test::ReadBytes(At("ARC.MKZ"));
  const std::vector<test::Record> records = test::Records(bytes);
  ASSERT_EQ(records.size(), 2u);

  // Cut inside the last file's data, or inside a record's header: a malformed archive.
  for (const std::int64_t cut : {records[1].offset + records[1].length / 2, records[1].offset + 10}) {
    test::WriteBytes(At("ARC.MKZ"), bytes.substr(0, static_cast<std::size_t>(cut)));
    const test::CliRun run = Test({"ARC"});
    EXPECT_EQ(run.status, 1) << cut << run.all;
    EXPECT_EQ(run.out, "Плохой архив!\n") << cut;
  }

  // A record whose coded data was cut short inside it, its length made to fit: only
  // decoding finds it out.
  std::string shortened = bytes.substr(0, static_cast<std::size_t>(records[1].offset + records[1].length / 2));
  const auto length = static_cast<std::uint32_t>(records[1].length / 2);
  for (int i = 0; i < 4; ++i) {
    shortened[static_cast<std::size_t>(records[1].offset) + 4 + i] = static_cast<char>(length >> (8 * i));
  }
  test::WriteBytes(At("ARC.MKZ"), shortened);
  EXPECT_EQ(Mekzo({"ARC"}).status, 0);
  const test::CliRun run = Test({"ARC"});
  EXPECT_EQ(run.status, 11) << run.all;
  EXPECT_EQ(run.out,
            "Проверяю архив ARC.MKZ\n\nA.TXT  OK\nB.TXT  Eof occured: can not read\n2 file(s): 1 OK, 1 failed\n");
}

TEST_F(TestFilesTest, NothingSelectedIsError5) {
  test::WriteBytes(At("arc.mkz"), Sample());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"ARC", "*.BAK"}, {"ARC*DOC\\SUB", "*.TXT"}, {"ARC*DOC", "*.DAT"}}) {
    const test::CliRun run = Test(args);
    EXPECT_EQ(run.status, 5) << args[1] << run.all;
    EXPECT_EQ(run.out, "Нет файлов!\n") << args[1];
  }
}

TEST_F(TestFilesTest, AnEmptyArchiveDirectoryIsWhole) {
  // As for E: a directory without any file is merely empty, not a selection that failed.
  test::WriteBytes(At("arc.mkz"), Sample() + Dir("EMPTY") + End());
  const test::CliRun run = Test({"ARC*EMPTY"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(run.out, "Проверяю архив ARC.MKZ\n\n0 file(s): 0 OK, 0 failed\n");
  // T comes before D: a file argument with a directory part is refused by D alone, and
  // for T, as for V, the directory part plays no part.
  EXPECT_EQ(Test({"-D", "ARC", "sub/a.txt"}).status, 0);
}

TEST_F(TestFilesTest, ComesAfterExtractionAndBeforeDeletion) {
  test::WriteBytes(At("arc.mkz"), Sample());
  // -T -D tests and deletes nothing.
  test::CliRun run = Test({"-D", "ARC", "A.TXT"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(run.out, "Проверяю архив ARC.MKZ\n\nA.TXT  OK\n1 file(s): 1 OK, 0 failed\n");
  // -T -E extracts.
  run = Mekzo({"-T", "-E", "ARC", "A.TXT"});
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(run.out, "Распаковываю архив ARC.MKZ\n\nA.TXT  OK\n");
  EXPECT_EQ(Read("A.TXT"), "alpha");
}

TEST_F(TestFilesTest, OnATerminalTheSpinnerTurns) {
  test::WriteBytes(At("arc.mkz"), File("A.TXT", std::string(4097, 'a')));
  test::PtySession pty;
  ASSERT_TRUE(pty.Open());
  pty.Start(root().string(), {"-T", "ARC"});
  EXPECT_EQ(pty.Finish(), 0) << pty.shown();
  // Two blocks, the marks going on from where the spinner starts.
  EXPECT_NE(pty.shown().find("\nA.TXT  o\b.\bOK\n1 file(s)"), std::string::npos) << pty.shown();
}

}  // namespace
}  // namespace mekzo
