/*
 * Upper-cases, splits and checks names byte by byte, independent of the locale, so bytes from 0x80
 * up pass through unchanged.
 */
#include "base/text.h"

namespace mekzo {

void UpperCaseAscii(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

std::string UpperCasedAscii(std::string_view text) {
  std::string s(text);
  UpperCaseAscii(s);
  return s;
}

PathParts SplitPath(std::string_view path) {
  PathParts parts;
  const std::size_t cut = path.find_last_of("\\:");
  std::string_view rest = path;
  if (cut != std::string_view::npos) {
    parts.dir = std::string(path.substr(0, cut + 1));
    rest = path.substr(cut + 1);
  }
  // The parts are cut independently, so cutting one never shifts another.
  const std::size_t dot = rest.find('.');
  // Without a period, dot is npos and substr takes all of rest. `A\LONGFILENAME.TEXT` gives the
  // name LONGFILE and the extension .TEX.
  parts.name = std::string(rest.substr(0, dot).substr(0, 8));
  if (dot != std::string_view::npos) parts.ext = std::string(rest.substr(dot).substr(0, 4));
  return parts;
}

}  // namespace mekzo

namespace mekzo {

bool IsSafeStoredName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    // Where char is signed, bytes from 0x80 up are negative; without the cast they would count as
    // control characters and Cyrillic names would be refused.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == '\\' || c == '/' || c == ':') return false;
  }
  return true;
}

std::string PrintableText(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = '?';
  }
  return shown;
}

}  // namespace mekzo
