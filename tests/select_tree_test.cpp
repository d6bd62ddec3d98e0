#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "select/found_tree.h"

namespace mekzo {
namespace {

// The flattened list from root.next as text: names, "d" for a closing entry.
std::string Listed(const CatalogueEntry& root) {
  std::string text;
  for (const CatalogueEntry* e = root.next; e != nullptr; e = e->next) {
    if (!text.empty()) text += ' ';
    text += e->kind == 'd' ? std::string("d") : e->name;
  }
  return text;
}

struct Tree {
  std::deque<CatalogueEntry> storage;
  CatalogueEntry root;
  FoundTree tree;
  Tree() {
    root.kind = 'D';
    tree.storage = &storage;
    SetCurrentDir(tree, &root);
  }
};

TEST(FlattenTree, DirectoryFollowedByItsContentsAndItsEnd) {
  Tree t;
  AddFileEntry(t.tree, "C", 2);
  AddFileEntry(t.tree, "A", 1);
  EnterDirEntry(t.tree, "B");
  AddFileEntry(t.tree, "X", 3);
  FlattenTree(t.storage, t.root);
  EXPECT_EQ(Listed(t.root), "A B X d C d");
  EXPECT_EQ(t.tree.count, 3u);
  // The closing entry ends the list; the new "d" entries have no name and copy nothing.
  const CatalogueEntry* last = t.root.next;
  while (last->next != nullptr) last = last->next;
  EXPECT_EQ(last->kind, 'd');
  EXPECT_TRUE(last->name.empty());
  EXPECT_TRUE(last->written);
  EXPECT_EQ(last->copied_before.start, 0);
  EXPECT_EQ(last->copied_before.end, 0);
}

TEST(FlattenTree, EmptyTreesAndNestedDirectories) {
  {
    Tree t;  // nothing found: only the closing entry
    FlattenTree(t.storage, t.root);
    EXPECT_EQ(Listed(t.root), "d");
  }
  {
    Tree t;  // an empty directory last, a nested one inside another
    EnterDirEntry(t.tree, "Z");
    SetCurrentDir(t.tree, &t.root);
    EnterDirEntry(t.tree, "M");
    EnterDirEntry(t.tree, "N");
    AddFileEntry(t.tree, "F", 0);
    SetCurrentDir(t.tree, &t.root);
    FlattenTree(t.storage, t.root);
    EXPECT_EQ(Listed(t.root), "M N F d d Z d d");
    EXPECT_EQ(t.tree.count, 1u);
  }
}

TEST(AddFileEntry, KeepsNameOrderAndEntersANameOnce) {
  Tree t;
  // Out of order, twice over, prefixes and code page 866 bytes (above 0x7F sort last).
  for (const char* name : {"UTIL.C", "MAIN.C", "MAIN.C", "MAI", "\x80.C", "A", "MAIN.C", "B"}) {
    AddFileEntry(t.tree, name, 7);
  }
  FlattenTree(t.storage, t.root);
  EXPECT_EQ(Listed(t.root), "A B MAI MAIN.C UTIL.C \x80.C d");
  EXPECT_EQ(t.tree.count, 6u);
}

TEST(EnterDirEntry, ReusesAnExistingDirectory) {
  Tree t;
  EnterDirEntry(t.tree, "SUB");
  AddFileEntry(t.tree, "ONE", 0);
  SetCurrentDir(t.tree, &t.root);
  EnterDirEntry(t.tree, "SUB");
  AddFileEntry(t.tree, "TWO", 0);
  SetCurrentDir(t.tree, &t.root);
  AddFileEntry(t.tree, "SUA", 0);
  FlattenTree(t.storage, t.root);
  EXPECT_EQ(Listed(t.root), "SUA SUB ONE TWO d d");
}

TEST(AddFileEntry, CountsPast16Bits) {
  Tree t;
  char name[16];
  for (int i = 0; i < 65536; ++i) {
    std::snprintf(name, sizeof name, "F%05d", i);
    AddFileEntry(t.tree, name, 0);
  }
  EXPECT_EQ(t.tree.count, 65536u);
}

}  // namespace
}  // namespace mekzo
