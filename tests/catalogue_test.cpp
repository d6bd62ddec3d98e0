// The catalogue: which records each operation selects, and the copy ranges D relies on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/catalogue.h"
#include "record_bytes.h"
#include "record_fixture.h"

namespace mekzo::test {
namespace {

using CatalogueTest = ArchiveTest;

// An archive built record by record; `at` gives each record's offset by a label.
struct Layout {
  std::string bytes;
  std::vector<std::pair<std::string, std::size_t>> offsets;
  void Add(const std::string& label, const std::string& record) {
    offsets.emplace_back(label, bytes.size());
    bytes += record;
  }
  std::int64_t at(const std::string& label) const {
    for (const auto& [l, o] : offsets) {
      if (l == label) return static_cast<std::int64_t>(o);
    }
    ADD_FAILURE() << label;
    return -2;
  }
  std::int64_t size() const { return static_cast<std::int64_t>(bytes.size()); }
};

// A.TXT  B.C  DOC{ B.TXT  SRC{ C.TXT }  X.C }  Z.TXT
Layout Tree() {
  Layout l;
  l.Add("A.TXT", StoredFile("A.TXT", "aaaa"));
  l.Add("B.C", StoredFile("B.C", "bb"));
  l.Add("DOC", DirRecordBytes("DOC"));
  l.Add("DOC/B.TXT", StoredFile("B.TXT", "b"));
  l.Add("SRC", DirRecordBytes("SRC"));
  l.Add("SRC/C.TXT", StoredFile("C.TXT", "ccc"));
  l.Add("SRC/end", DirEndBytes());
  l.Add("DOC/X.C", StoredFile("X.C", "x"));
  l.Add("DOC/end", DirEndBytes());
  l.Add("Z.TXT", StoredFile("Z.TXT", "zz"));
  return l;
}

// The catalogue of the program's archive inside its archive_subdir.
std::uint64_t Catalogue(Program& program, const std::vector<std::string>& masks, bool recurse, CatalogueFor use) {
  return BuildCatalogue(OldArchiveOf(program), program.entries, program.list_head,
                        program.command_line.archive_subdir, masks, recurse, use);
}

// "kind name start end" for each entry, the closing one included: for D the range kept
// before the entry, for V and E "-" and the offset of the entry's record.
std::vector<std::string> Entries(const Program& program, CatalogueFor use = CatalogueFor::kReading) {
  std::vector<std::string> out;
  for (const CatalogueEntry* e = program.list_head.next; e; e = e->next) {
    const bool ranges = use == CatalogueFor::kDeletion;
    out.push_back(std::string(1, e->kind) + " " + e->name + " " +
                  (ranges ? std::to_string(e->kept_before.start) : "-") + " " +
                  std::to_string(ranges ? e->kept_before.end : e->record_at));
  }
  return out;
}

std::string E(char kind, const std::string& name, std::int64_t start, std::int64_t end) {
  return std::string(1, kind) + " " + name + " " + std::to_string(start) + " " + std::to_string(end);
}

// An entry of a catalogue for V or E.
std::string V(char kind, const std::string& name, std::int64_t end) {
  return std::string(1, kind) + " " + name + " - " + std::to_string(end);
}

TEST_F(CatalogueTest, WhatEachOperationSelects) {
  const Layout l = Tree();
  const std::int64_t n = l.size();
  struct Case {
    const char* what;
    bool deleting;
    bool recurse;
    std::string subdir;
    std::vector<std::string> masks;
    std::uint64_t count;
    std::vector<std::string> entries;
  } cases[] = {
      // V and E: the closing entry is counted; its range is not used.
      {"V top level", false, false, "", {"*.TXT"}, 4,
       {V('F', "A.TXT", l.at("A.TXT")), V('D', "DOC", l.at("DOC")), V('F', "Z.TXT", l.at("Z.TXT")),
        V('d', "", n)}},
      {"V recursive", false, true, "", {"*.TXT"}, 9,
       {V('F', "A.TXT", 0), V('D', "DOC", l.at("DOC")), V('F', "B.TXT", l.at("DOC/B.TXT")),
        V('D', "SRC", l.at("SRC")), V('F', "C.TXT", l.at("SRC/C.TXT")), V('d', "", l.at("SRC/end")),
        V('d', "", l.at("DOC/end")), V('F', "Z.TXT", l.at("Z.TXT")), V('d', "", n)}},
      {"V inside DOC", false, false, "DOC\\", {"*.*"}, 4,
       {V('F', "B.TXT", l.at("DOC/B.TXT")), V('D', "SRC", l.at("SRC")), V('F', "X.C", l.at("DOC/X.C")),
        V('d', "", n)}},
      {"V inside DOC\\SRC", false, true, "DOC\\SRC\\", {"*.*"}, 2,
       {V('F', "C.TXT", l.at("SRC/C.TXT")), V('d', "", n)}},
      {"masks tried in order", false, false, "", {"*.C", "A*.*"}, 4,
       {V('F', "A.TXT", 0), V('F', "B.C", l.at("B.C")), V('D', "DOC", l.at("DOC")), V('d', "", n)}},
      // D: files only; the ranges are what survives.
      {"D top level", true, false, "", {"*.TXT"}, 2,
       {E('F', "A.TXT", 0, 0), E('F', "Z.TXT", l.at("B.C"), l.at("Z.TXT")), E('d', "", n, n)}},
      {"D recursive", true, true, "", {"*.TXT"}, 4,
       {E('F', "A.TXT", 0, 0), E('F', "B.TXT", l.at("B.C"), l.at("DOC/B.TXT")),
        E('F', "C.TXT", l.at("SRC"), l.at("SRC/C.TXT")), E('F', "Z.TXT", l.at("SRC/end"), l.at("Z.TXT")),
        E('d', "", n, n)}},
      {"D inside DOC", true, true, "DOC\\", {"*.TXT"}, 2,
       {E('F', "B.TXT", 0, l.at("DOC/B.TXT")), E('F', "C.TXT", l.at("SRC"), l.at("SRC/C.TXT")),
        E('d', "", l.at("SRC/end"), n)}},
      {"D with nothing matching", true, true, "", {"*.DOC"}, 0, {E('d', "", 0, n)}},
  };
  for (const Case& c : cases) {
    Program& program = Open(l.bytes);
    // The letters given do not decide: the operation that runs does (-e -d extracts).
    program.command_line.delete_files = !c.deleting;
    program.command_line.archive_subdir = c.subdir;
    const CatalogueFor use = c.deleting ? CatalogueFor::kDeletion : CatalogueFor::kReading;
    EXPECT_EQ(Catalogue(program, c.masks, c.recurse, use), c.count) << c.what;
    EXPECT_EQ(Entries(program, use), c.entries) << c.what;
  }
}

TEST_F(CatalogueTest, EmptyArchivesAndEmptyDirectories) {
  Program& empty = Open("");
  EXPECT_EQ(Catalogue(empty, {"*.*"}, false, CatalogueFor::kReading), 1u);
  EXPECT_EQ(Entries(empty), std::vector<std::string>{V('d', "", 0)});

  const std::string dirs = DirRecordBytes("A") + DirEndBytes() + DirRecordBytes("B") + DirEndBytes();
  Program& only_dirs = Open(dirs);
  EXPECT_EQ(Catalogue(only_dirs, {"*.TXT"}, false, CatalogueFor::kReading), 3u);
  EXPECT_EQ(Entries(only_dirs), (std::vector<std::string>{V('D', "A", 0), V('D', "B", 15), V('d', "", 30)}));

  Program& inside_empty = Open(dirs);
  inside_empty.command_line.archive_subdir = "B\\";
  EXPECT_EQ(Catalogue(inside_empty, {"*.*"}, true, CatalogueFor::kReading), 1u);
}

TEST_F(CatalogueTest, MissingDirectories) {
  const Layout l = Tree();
  // A prefix that leads nowhere, a path that ends at DOC's closing record, the archive's end.
  for (const char* subdir : {"DO\\", "DOC\\SRC\\X\\", "DOC\\NOPE\\", "X\\", "A.TXT\\", "\\DOC\\"}) {
    Program& program = Open(l.bytes);
    program.command_line.archive_subdir = subdir;
    try {
      Catalogue(program, {"*.*"}, false, CatalogueFor::kReading);
      ADD_FAILURE() << subdir;
    } catch (const ProgramExit& exit) {
      EXPECT_EQ(exit.status, 9);
      EXPECT_EQ(exit.message, ExitMessage(ExitReason::kNoArchiveDirectory, subdir));
    }
  }
}

TEST_F(CatalogueTest, UnbalancedDirectoriesEndAtTheEndOfTheArchive) {
  Program& program = Open(DirRecordBytes("A") + DirRecordBytes("B") + StoredFile("X", ""));
  EXPECT_EQ(Catalogue(program, {"*.*"}, true, CatalogueFor::kReading), 6u);  // A, B, X, and the end for each level
}

TEST_F(CatalogueTest, CountsDoNotWrap) {
  // 65536 selected files would wrap a 16-bit count to 0, "no files".
  std::string bytes;
  const std::string one = StoredFile("A", "");
  for (int i = 0; i < 65536; ++i) bytes += one;
  Program& viewing = Open(bytes);
  EXPECT_EQ(Catalogue(viewing, {"*"}, false, CatalogueFor::kReading), 65537u);
  Program& deleting = Open(bytes);
  EXPECT_EQ(Catalogue(deleting, {"*"}, false, CatalogueFor::kDeletion), 65536u);
}

}  // namespace
}  // namespace mekzo::test
