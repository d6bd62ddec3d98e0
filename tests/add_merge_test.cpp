#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "archive/leave_directory.h"
#include "archive/merge.h"
#include "record_bytes.h"
#include "record_fixture.h"
#include "select/found_tree.h"

namespace mekzo {
namespace {

// An old archive as records only: "A@100" a file record of 50 bytes stamped 100,
// "DOC/" a directory record (10 + n bytes), "-" a directory end (4 bytes).
struct OldRecords {
  std::vector<RecordCursor> records;
  std::int64_t size = 0;

  explicit OldRecords(const std::string& layout) {
    std::istringstream in(layout);
    std::string token;
    while (in >> token) {
      RecordCursor r;
      r.position = size;
      if (token == "-") {
        r.kind = 'd';
        r.length = 4;
      } else if (token.back() == '/') {
        r.kind = 'D';
        r.name = token.substr(0, token.size() - 1);
        r.length = 10 + static_cast<std::int64_t>(r.name.size());
      } else {
        r.kind = 'F';
        const std::size_t at = token.find('@');
        r.name = token.substr(0, at);
        r.stamp = at == std::string::npos ? 100u : static_cast<std::uint32_t>(std::stoul(token.substr(at + 1)));
        r.length = 50;
      }
      size += r.length;
      records.push_back(r);
    }
  }

  // The record at `position`, or the end of the archive.
  RecordCursor At(std::int64_t position) const {
    for (const RecordCursor& r : records) {
      if (r.position == position) return r;
    }
    RecordCursor end;
    end.kind = 'd';
    end.name = "<<>>";
    end.position = position;
    return end;
  }
};

// Found files: "A@100" a file, "DOC/" enters a directory, ".." leaves it.
struct FoundList {
  std::deque<CatalogueEntry> storage;
  CatalogueEntry root;

  explicit FoundList(const std::string& layout) {
    root.kind = 'D';
    FoundTree tree;
    tree.storage = &storage;
    SetCurrentDir(tree, &root);
    std::vector<CatalogueEntry*> parents;
    std::istringstream in(layout);
    std::string token;
    while (in >> token) {
      if (token == "..") {
        SetCurrentDir(tree, parents.back());
        parents.pop_back();
      } else if (token.back() == '/') {
        parents.push_back(tree.current_dir);
        EnterDirEntry(tree, token.substr(0, token.size() - 1));
      } else {
        const std::size_t at = token.find('@');
        const auto stamp = at == std::string::npos ? 100u : static_cast<std::uint32_t>(std::stoul(token.substr(at + 1)));
        AddFileEntry(tree, token.substr(0, at), stamp);
      }
    }
    FlattenTree(storage, root);
  }
};

// What the adding loop does with the merged list, as text.
std::string Plan(const CatalogueEntry& root) {
  std::string plan;
  auto say = [&plan](const std::string& s) { plan += (plan.empty() ? "" : " ") + s; };
  for (const CatalogueEntry* e = root.next;; e = e->next) {
    if (e->written && !e->copied_before.empty()) {
      say("copy " + std::to_string(e->copied_before.start) + "-" + std::to_string(e->copied_before.end));
    }
    if (e->next == nullptr) break;
    if (!e->written) continue;
    if (e->kind == 'F') say("pack " + e->name);
    if (e->kind == 'D') say("dir " + e->name);
    if (e->kind == 'd') say("end");
  }
  return plan;
}

struct Case {
  const char* letters;  // "A", "U", "F" or "FU"
  const char* old_records;
  const char* found;
  const char* plan;
  std::int64_t start = 0;  // where the selected directory's records begin
};

std::string Merged(const Case& c) {
  const OldRecords old(c.old_records);
  FoundList found(c.found);
  const std::string letters = c.letters;
  MergeState state;
  state.entry = found.root.next;
  state.cursor = old.At(c.start);
  MergeEntries(state, letters.find('F') != std::string::npos, letters.find('U') != std::string::npos,
               old.size, [&old](RecordCursor& cursor) { cursor = old.At(cursor.position + cursor.length); });
  return Plan(found.root);
}

TEST(MergeEntries, WhatTheLettersDo) {
  const Case cases[] = {
      // A new archive (no records): everything is written, nothing copied.
      {"A", "", "A B/ X .. C", "pack A dir B pack X end pack C"},
      {"A", "", "E/ ..", "dir E end"},
      // A: a file in the archive is packed again and its old record dropped.
      {"A", "A B", "B C", "copy 0-50 pack B pack C"},
      {"A", "A B", "A B", "pack A pack B"},
      // U: packed only when later than the archived copy; equal dates keep the old one.
      {"U", "A B@100", "B@100 C", "copy 0-100 pack C"},
      {"U", "A B@100", "B@101 C", "copy 0-50 pack B pack C"},
      {"U", "A@100 B@100", "A@100 B@99", "copy 0-100"},
      // F: only what is there already, whatever the dates; no new file, no new directory.
      {"F", "A B", "B C", "copy 0-50 pack B"},
      {"F", "A B", "C NEW/ Q ..", "copy 0-100"},
      {"F", "A@100 B@100", "A@99 B@99", "pack A pack B"},
      {"FU", "A@100 B@100", "A@50 B@200", "copy 0-50 pack B"},
      // Dates and times compare as unsigned numbers: 1 January 2050 (top bit set) is later
      // than 1 January 2030, either way round.
      {"U", "A@1679884288", "A@2350972928", "pack A"},
      {"U", "A@2350972928", "A@1679884288", "copy 0-50"},
      // A directory in both keeps its records; its contents merge.
      {"A", "A DOC/ X - Z", "DOC/ X Y ..", "copy 0-63 pack X pack Y copy 113-167"},
      // An old directory that nothing found matches is copied whole.
      {"A", "OLD/ K -", "P", "copy 0-67 pack P"},
      // At equal names a file comes before a directory.
      {"A", "X/ -", "X", "pack X copy 0-15"},
      {"A", "X", "X/ ..", "copy 0-50 dir X end"},
      // Inside an archive subdirectory (records from 63 on are inside DOC): new entries go
      // in name order there; everything outside is copied unchanged.
      {"A", "A DOC/ B - Z", "C", "copy 0-113 pack C copy 113-167", 63},
      {"A", "A DOC/ D - Z", "C", "copy 0-63 pack C copy 63-167", 63},
      {"U", "A DOC/ D@100 - Z", "D@100", "copy 0-167", 63},
      {"A", "A DOC/ - Z", "C", "copy 0-63 pack C copy 63-117", 63},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Merged(c), c.plan) << c.letters << " [" << c.old_records << "] + [" << c.found << "]";
  }
}

class MergeWithArchiveTest : public test::ArchiveTest {
 protected:
  // Found files C.TXT and D.TXT in the program's own list.
  void FindTwoFiles(Program& program) {
    FoundTree tree;
    tree.storage = &program.entries;
    program.list_head.kind = 'D';
    SetCurrentDir(tree, &program.list_head);
    AddFileEntry(tree, "D.TXT", 1);
    AddFileEntry(tree, "C.TXT", 1);
    FlattenTree(program.entries, program.list_head);
  }
  // A, inside the program's archive_subdir.
  void Merge(Program& program) {
    MergeWithArchive(OldArchiveOf(program), program.command_line.archive_subdir, program.list_head, false, false);
  }
};

TEST_F(MergeWithArchiveTest, DescendsIntoTheSubdirectoryBehindTheStub) {
  const std::string before = std::string(1850, 'S') + test::StoredFile("A.TXT", "a") + test::DirRecordBytes("DOC") +
                             test::StoredFile("B.TXT", "b");
  const std::string rest = test::DirEndBytes() + test::StoredFile("Z.TXT", "z");
  Program& program = Open(before + rest, "ARC.EXE");
  program.command_line.archive_subdir = "DOC\\";
  FindTwoFiles(program);
  Merge(program);
  const std::string end = std::to_string(before.size());
  EXPECT_EQ(Plan(program.list_head), "copy 0-" + end + " pack C.TXT pack D.TXT copy " + end + "-" +
                                         std::to_string(before.size() + rest.size()));
}

TEST_F(MergeWithArchiveTest, AMissingSubdirectoryIsError9) {
  Program& program = Open(test::StoredFile("A.TXT", "a") + test::DirRecordBytes("DOC") + test::DirEndBytes());
  program.command_line.archive_subdir = "DO\\";
  FindTwoFiles(program);
  EXPECT_EQ(test::StatusOf([&] { Merge(program); }), 9);
}

}  // namespace
}  // namespace mekzo

namespace mekzo {
namespace {

TEST(LeaveDirectory, RestoresTheValueBeforeTheDirectoryWasEntered) {
  struct LeaveCase {
    const char* entered;
    const char* left;
  } cases[] = {
      {"DOC\\", ""},       {"C:DOC\\", "C:"},       {"\\TMP\\X\\SUB\\", "\\TMP\\X\\"},
      {"A\\B\\C\\", "A\\B\\"}, {"\\SUB\\", "\\"}, {"MY FILES\\DOC\\", "MY FILES\\"},
  };
  for (const LeaveCase& c : cases) {
    std::string dir = c.entered;
    LeaveDirectory(dir);
    EXPECT_EQ(dir, c.left) << c.entered;
  }
}

}  // namespace
}  // namespace mekzo
