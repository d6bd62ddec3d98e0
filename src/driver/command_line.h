// Reading the command line into CommandLine: options, the archive argument, file masks.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>

#include "archive/program.h"

namespace mekzo {

// The arguments as the parser walks them, the program's name left out.
struct ArgumentCursor {
  std::span<const std::string> arguments;  // as the host gives them (UTF-8)
  std::size_t index = 0;                   // 1 is the first argument; 0 before the first call
  std::string current;                     // code page 866, ASCII letters upper-cased
  bool exists = false;                     // false once the index is past the last argument
};

// Steps to the next argument and converts it; an empty text past the last one. Arguments
// are not cut: a host path may be long, and one too long for the host is refused where it
// is used, never cut into another path.
void NextArgument(ArgumentCursor& cursor);

// Whether an argument is an option: it begins with '-', or it is '/' alone or '/' and one
// character. Anything longer that begins with '/' is an absolute host path.
bool IsOption(std::string_view argument);

// Whether a DOS path names an existing directory on the host.
using IsDirectoryQuery = std::function<bool(std::string_view dos_path)>;

// Fills `command_line` from the arguments. Error 4 when file arguments name different
// directories, and for D when a file argument has a directory part at all: D works in
// the archive directory of the archive argument, and deleting the top level's X.TXT for
// `sub/x.txt` would delete a file the user did not name. For E a file argument without
// wildcards that names an existing directory (`out`, as `out/`) is the output directory;
// `is_directory` answers that (without it, such an argument stays a mask).
void ParseCommandLine(std::span<const std::string> arguments, CommandLine& command_line,
                      const IsDirectoryQuery& is_directory = {});

}  // namespace mekzo
