// Small text helpers that every layer uses on code page 866 byte strings.
#pragma once

#include <string>
#include <string_view>

namespace mekzo {

// Upper-cases the ASCII letters a..z only; code page 866 letters stay as they are.
void UpperCaseAscii(std::string& text);
std::string UpperCasedAscii(std::string_view text);

struct PathParts {
  std::string dir;   // up to and including the last '\' or ':'; empty when there is none
  std::string name;  // the rest up to its first '.', at most 8 characters
  std::string ext;   // from that '.' on, at most 4 characters ('.' included); may be empty
};

// Splits a DOS path. The directory part is not cut: host paths may be long.
PathParts SplitPath(std::string_view path);

}  // namespace mekzo

namespace mekzo {

// Whether a name read from an archive may be used as a path component: not empty, not
// "." or "..", and free of '\', '/', ':' and control characters. Archives come from anywhere.
bool IsSafeStoredName(std::string_view name);

// A name or text read from an archive as it may be shown: control characters become '?',
// so that a record cannot send commands to the terminal.
std::string PrintableText(std::string_view text);

}  // namespace mekzo
