/*
 * Checks the text helpers: cutting a path into directory, name and extension, upper-casing ASCII
 * letters, and converting between UTF-8 and code page 866.
 */
#include <gtest/gtest.h>

#include "base/cp866.h"
#include "base/text.h"

namespace mekzo {
namespace {

// The extension starts at the name's first dot; the name keeps 8 characters and the extension 4
// with its dot.
TEST(SplitPath, CutsPartsIndependently) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
  } cases[] = {
      {"ARC", "", "ARC", ""},
      {"ARC.", "", "ARC", "."},
      {"C:\\SRC\\", "C:\\SRC\\", "", ""},
      {"C:X.TXT", "C:", "X", ".TXT"},
      {"\\HOME\\ME\\LONGARCHIVE.TEXT", "\\HOME\\ME\\", "LONGARCH", ".TEX"},
      {"A.B.C", "", "A", ".B.C"},
  };
  for (const Case& c : cases) {
    const PathParts p = SplitPath(c.path);
    EXPECT_EQ(p.dir, c.dir) << c.path;
    EXPECT_EQ(p.name, c.name) << c.path;
    EXPECT_EQ(p.ext, c.ext) << c.path;
  }
}

TEST(UpperCaseAscii, LeavesCodePage866Letters) {
  std::string s = "abc.txt" + Cp866("ая");
  UpperCaseAscii(s);
  EXPECT_EQ(s, "ABC.TXT" + Cp866("ая"));
}

TEST(Cp866, BothWays) {
  const std::string utf8 = "Плохой архив! ░▒▓│№ Ёё";
  const auto cp = Utf8ToCp866(utf8);
  ASSERT_TRUE(cp.has_value());
  // One byte per character: 6 + 1 + 6 + 1 + 5 + 1 + 2.
  EXPECT_EQ(cp->size(), 22u);
  EXPECT_EQ(Cp866ToUtf8(*cp), utf8);
  EXPECT_FALSE(Utf8ToCp866("caf\xC3\xA9").has_value());  // é has no place in code page 866
  // The two bytes of é give a single underscore.
  EXPECT_EQ(Utf8ToCp866Lossy("caf\xC3\xA9"), "caf_");
  EXPECT_FALSE(Utf8ToCp866("\xFF").has_value());
  // All 256 values must survive, so no two bytes may share a character.
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToCp866(Cp866ToUtf8(one)), one) << b;
  }
}

}  // namespace
}  // namespace mekzo
