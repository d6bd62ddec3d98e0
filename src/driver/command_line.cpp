#include "driver/command_line.h"

#include <algorithm>

#include "base/cp866.h"
#include "base/fatal.h"
#include "base/text.h"
#include "host/host.h"
#include "select/literal_names.h"

namespace mekzo {
namespace {

// Once an argument is known not to be an option, both '/' and '\' separate directories.
std::string AsPath(std::string text) {
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// Whether the letter is one of the options; H, the help screen's, sets nothing.
bool SetOption(char letter, CommandLine& line) {
  switch (letter) {
    case 'A': line.add_mode = true; break;
    case 'F': line.add_mode = line.freshen = true; break;
    case 'M': line.add_mode = line.move = true; break;
    case 'U': line.add_mode = line.update = true; break;
    case 'R': line.recurse = true; break;
    case 'V': line.view = true; break;
    case 'D': line.delete_files = true; break;
    case 'E': line.extract = true; break;
    case 'T': line.test = true; break;
    case 'S': line.self_extract = true; break;
    case 'H': break;
    default: return false;  // every other letter selects nothing
  }
  return true;
}

// Standard error says what the usage screen cannot: that an option did nothing, or
// that only the first letter of an argument counted. `argument` is as the user typed it.
void WarnAboutOption(std::string_view argument, bool known_letter) {
  const std::string quoted = "'" + std::string(argument) + "'";
  if (argument.size() <= 1) {
    ConsoleError("warning: option " + quoted + " has no letter and does nothing");
  } else if (!known_letter) {
    ConsoleError("warning: option " + quoted + " does nothing (the options are A, U, F, M, D, E, T, V, S, R, H)");
  } else if (argument.size() > 2) {
    // The characters one by one, as they would have to be written; UTF-8 keeps a
    // character's bytes together.
    std::string each;
    for (std::size_t i = 1; i < argument.size(); ++i) {
      const bool starts = (static_cast<unsigned char>(argument[i]) & 0xC0) != 0x80;
      if (starts) each += (each.empty() ? "" : " ") + std::string(1, argument[0]);
      each += argument[i];
    }
    ConsoleError("warning: option " + quoted + " counts as '" + std::string(argument.substr(0, 2)) +
                 "' alone; write each option as an argument of its own: " + each);
  }
}

void ReadArchiveArgument(const std::string& argument, CommandLine& line) {
  const std::size_t star = argument.find('*');
  const std::string path = argument.substr(0, star);
  if (star != std::string::npos) line.archive_subdir = argument.substr(star + 1);
  // The archive directory is as long as the archive's nesting: it is never cut, and never
  // refused for its length.
  if (!line.archive_subdir.empty() && line.archive_subdir.back() != '\\') line.archive_subdir += '\\';

  // The archive is a host path and is used whole: cutting its name to 8.3 could name
  // another file. Only a name without a period gets the default extension.
  const std::size_t name_start = path.find_last_of("\\:") + 1;  // 0 when there is no directory
  const std::size_t period = path.find('.', name_start);
  line.archive_name = path;
  if (period == std::string::npos) {
    line.archive_name += ".MKZ";
  } else if (period + 1 == path.size() && period > name_start) {
    // A lone trailing period names a file without an extension, as it does on DOS.
    line.archive_name.pop_back();
  }
}

}  // namespace

bool IsOption(std::string_view argument) {
  if (argument.starts_with('-')) return true;
  return argument.starts_with('/') && argument.size() <= 2;
}

void NextArgument(ArgumentCursor& cursor) {
  ++cursor.index;
  cursor.exists = cursor.index <= cursor.arguments.size();
  cursor.current = cursor.exists ? Utf8ToCp866Lossy(cursor.arguments[cursor.index - 1]) : std::string();
  UpperCaseAscii(cursor.current);
}

void ParseCommandLine(std::span<const std::string> arguments, CommandLine& line,
                      const IsDirectoryQuery& is_directory) {
  line = CommandLine{};
  ArgumentCursor cursor;
  cursor.arguments = arguments;
  NextArgument(cursor);

  // Each option is an argument of its own; only its second character counts.
  while (cursor.exists && IsOption(cursor.current)) {
    const bool known = SetOption(cursor.current.size() >= 2 ? cursor.current[1] : '\0', line);
    WarnAboutOption(cursor.arguments[cursor.index - 1], known);
    NextArgument(cursor);
  }

  if (cursor.exists) {
    ReadArchiveArgument(AsPath(cursor.current), line);
    NextArgument(cursor);
  }
  line.no_archive = line.archive_name.empty();

  // The operation that will run, as the dispatch picks it.
  const bool other_first = line.no_archive || line.self_extract || line.add_mode;
  const bool extracting = !other_first && line.extract;
  const bool deleting = !other_first && !line.extract && !line.test && line.delete_files;

  // Every later argument is a file argument, whatever its first character.
  for (bool first = true; cursor.exists; first = false, NextArgument(cursor)) {
    std::string argument = AsPath(cursor.current);
    if (extracting && is_directory && !argument.empty() && argument.back() != '\\' &&
        argument.find_first_of("*?") == std::string::npos && is_directory(argument)) {
      argument += '\\';
    }
    const PathParts parts = SplitPath(argument);
    // A drive is no directory: such a mask selects nothing (error 5), as it does elsewhere.
    if (deleting && !parts.dir.empty() && !NamesADrive(parts.dir)) {
      std::string dir = parts.dir;
      if (dir.back() == '\\') dir.pop_back();
      ConsoleError(Cp866ToUtf8("D deletes inside the archive directory named after '*': to delete " + parts.dir +
                               parts.name + parts.ext + " of the archive, write '" + line.archive_name + "*" + dir +
                               "' " + parts.name + parts.ext));
      FatalError(ExitReason::kTooManyDirectories);
    }
    if (first) {
      line.files_dir = parts.dir;
    } else if (parts.dir != line.files_dir) {
      FatalError(ExitReason::kTooManyDirectories);
    }
    if (!parts.name.empty() || !parts.ext.empty()) {
      line.masks.push_back(parts.name + parts.ext);
      line.literals.push_back(LiteralOf(cursor.arguments[cursor.index - 1]));
    }
  }
  if (line.masks.empty()) line.masks.push_back("*.*");
}

}  // namespace mekzo
