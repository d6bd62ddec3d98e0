// The README's table of exit statuses and the program's own table say the same, row for row.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "add_cli_support.h"
#include "base/cp866.h"
#include "base/exit_status.h"

namespace mekzo::test {
namespace {

struct ReadmeRow {
  std::string status;   // "11", or "128 + N"
  std::string message;  // UTF-8; NAME, PATH and DIR stand for a name
};

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The rows of the table under "## Exit statuses", its header and rule left out.
std::vector<ReadmeRow> ReadmeExitRows() {
  std::istringstream readme(test::ReadBytes(MEKZO_SOURCE_DIR "/README.md"));
  std::vector<ReadmeRow> rows;
  bool in_section = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.starts_with("## ")) in_section = line == "## Exit statuses";
    if (!in_section || !line.starts_with("| ") || line.starts_with("| Status ")) continue;
    std::vector<std::string> cells;
    std::istringstream row(line.substr(1));
    for (std::string cell; std::getline(row, cell, '|');) cells.push_back(Trimmed(cell));
    if (cells.size() >= 2) rows.push_back({cells[0], cells[1]});
  }
  return rows;
}

// The README's message as a pattern: each place holder takes any text.
std::regex ReadmePattern(const std::string& message) {
  const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  std::string pattern = std::regex_replace(message, special, R"(\$&)");
  pattern = std::regex_replace(pattern, std::regex("NAME|PATH|DIR"), "(.+)");
  return std::regex(pattern);
}

// The program's message, its place holder filled as a caller fills it.
std::string ProgramMessage(const ExitRow& row) {
  std::string detail;
  if (row.message.find("NAME") != std::string_view::npos) detail = "ARC.MKZ";
  if (row.message.find("PATH") != std::string_view::npos) detail = "DOC\\A.TXT";
  if (row.message.find("DIR") != std::string_view::npos) detail = "DOC\\SRC\\";
  return Cp866ToUtf8(ExitMessage(row.reason, detail));
}

std::string StatusText(const ExitRow& row) {
  const std::string number = std::to_string(row.status);
  return row.reason == ExitReason::kSignal ? number + " + N" : number;
}

TEST(ExitStatuses, TheReadmeTableAndTheProgramTableMatchRowForRow) {
  const std::vector<ReadmeRow> readme = ReadmeExitRows();
  ASSERT_FALSE(readme.empty());
  std::vector<int> matched(kExitTable.size(), 0);
  for (const ReadmeRow& documented : readme) {
    const std::regex pattern = ReadmePattern(documented.message);
    int found = 0;
    for (std::size_t i = 0; i < kExitTable.size(); ++i) {
      const ExitRow& row = kExitTable[i];
      if (StatusText(row) == documented.status && std::regex_match(ProgramMessage(row), pattern)) {
        ++matched[i];
        ++found;
      }
    }
    EXPECT_EQ(found, 1) << "README: " << documented.status << " | " << documented.message;
  }
  for (std::size_t i = 0; i < kExitTable.size(); ++i) {
    EXPECT_EQ(matched[i], 1) << "program: " << StatusText(kExitTable[i]) << " | " << ProgramMessage(kExitTable[i]);
  }
}

TEST(ExitStatuses, TheDetailTakesThePlaceHolder) {
  EXPECT_EQ(ExitMessage(ExitReason::kArchiveNotFound, "ARC.MKZ"), Cp866("Не могу найти архив ARC.MKZ!"));
  EXPECT_EQ(ExitMessage(ExitReason::kNoArchiveDirectory, "DOC\\"), Cp866("В архиве нет директория DOC\\"));
  EXPECT_EQ(ExitMessage(ExitReason::kSourceTooLarge, Cp866("ПРИВЕТ.TXT")), Cp866("Файл больше 2 Гбайт: ПРИВЕТ.TXT"));
  EXPECT_EQ(ExitMessage(ExitReason::kSomeFilesFailed), "");
  EXPECT_EQ(StatusOf(ExitReason::kSignal) + 2, 130);
}

}  // namespace
}  // namespace mekzo::test
