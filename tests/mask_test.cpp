/*
 * Runs tables of literal cases through the mask matcher and through the check a stored name must
 * pass, with no files or shared state involved. The mask cases treat a name as two parts split at
 * the dot.
 */
#include <gtest/gtest.h>

#include "base/text.h"
#include "select/mask.h"

namespace mekzo {
namespace {

TEST(MatchMask, Rules) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README.TXT", true},    {"*.*", "README", true},
      {"*", "README", true},          {"*", "README.TXT", false},
      {"*.TXT", "A.TXT", true},       {"*.TXT", "A.DOC", false},
      {"R*E.TXT", "RULES.TXT", true}, {"R*E.TXT", "RX.TXT", true},
      {"READ?", "READ", true},        {"READ?", "READS", true},
      {"READ?", "READER", false},     {"*.T?T", "A.TXT", true},
      {"*.T?T", "B.TAT", true},       {"*.TX", "A.TX", true},
      {"*.TX", "A.TXT", false},       {"readme.txt", "README.TXT", true},
      {"C:*.*", "README.TXT", false}, {"LONGNAMEXY.TXT", "LONGNAME.TXT", true},
      {"*.C", "MAIN.C", true},        {"M*.C", "UTIL.C", false},
      {"*.", "README", true},         {"*.", "A.TXT", false},
      {"?.TXT", "A.TXT", true},       {"?.TXT", "AB.TXT", false},
      {"*.TX?", "A.TX", true},        {"A*.*", "-E", false},
      {"-E", "-E", true},             {"*.*", "\x8F\x90.TXT", true},
      // A '?' on the name's side matches too, as a stored name may hold one.
      {"A.TXT", "?.TXT", true},       {"B.TXT", "?.TXT", true},
      {"AB.TXT", "?.TXT", false},     {"A.TXT", "A.??T", true},
  };
  // The check does not stop at the first mismatch, so one run reports each failing pair.
  for (const Case& c : cases) EXPECT_EQ(MatchMask(c.mask, c.name), c.match) << c.mask << " " << c.name;
}

TEST(MatchMask, CodePage866LettersAreComparedAsTheyStand) {
  EXPECT_TRUE(MatchMask("\x8F*.*", "\x8F\x90.TXT"));   // capital Pe matches itself
  EXPECT_FALSE(MatchMask("\xAF*.*", "\x8F\x90.TXT"));  // small pe is another letter
}

TEST(IsSafeStoredName, RefusesWhatCouldLeaveTheDirectory) {
  // Dots are refused as whole names, not wherever they occur: . and .. fail here, while three dots
  // pass below.
  for (const char* bad : {"", ".", "..", "A\\B", "A/B", "C:X", "A\x01"}) EXPECT_FALSE(IsSafeStoredName(bad)) << bad;
  for (const char* good : {"README.TXT", "...", "A.B", "!"}) EXPECT_TRUE(IsSafeStoredName(good)) << good;
}

}  // namespace
}  // namespace mekzo
