#include "select/mask.h"

#include <string_view>

namespace mekzo {
namespace {

bool IsTerminator(char c) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed and end the name
  // as control characters do.
  const auto b = static_cast<unsigned char>(c);
  if (b < 0x20) return true;
  return std::string_view(",:; \t=+/\\[]|<>\"").find(c) != std::string_view::npos;
}

// Reads one part (name or extension) into `out`; returns the index behind it.
std::size_t ReadPart(std::string_view text, std::size_t i, char* out, std::size_t width) {
  std::size_t filled = 0;
  for (; i < text.size() && text[i] != '.' && !IsTerminator(text[i]); ++i) {
    if (text[i] == '*') {
      while (filled < width) out[filled++] = '?';
      // What follows '*' in a part is skipped.
      while (i < text.size() && text[i] != '.' && !IsTerminator(text[i])) ++i;
      break;
    }
    // Characters beyond the width are dropped but still read, so the index reaches the '.' and the
    // extension of a long name is found.
    if (filled < width) out[filled++] = text[i];
  }
  return i;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::optional<ExpandedName> ExpandName(std::string_view text) {
  ExpandedName form;
  form.fill(' ');
  form[8] = '.';
  const bool letter = !text.empty() && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
  if (letter && text.size() >= 2 && text[1] == ':') return std::nullopt;  // no drives on this host
  std::size_t i = ReadPart(text, 0, form.data(), 8);
  // A second '.' ends the extension: "a.b.c" expands like "a.b".
  if (i < text.size() && text[i] == '.') ReadPart(text, i + 1, form.data() + 9, 3);
  return form;
}

bool MatchMask(std::string_view mask, std::string_view name) {
  const auto m = ExpandName(mask);
  const auto n = ExpandName(name);
  if (!m || !n) return false;
  for (std::size_t i = 0; i < 12; ++i) {
    const char a = Upper((*m)[i]);
    const char b = Upper((*n)[i]);
    // A '?' on either side also agrees with a fill blank, so "A?" matches "A".
    if (a != b && a != '?' && b != '?') return false;
  }
  return true;
}

}  // namespace mekzo
