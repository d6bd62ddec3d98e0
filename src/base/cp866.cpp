/*
 * Converts text between code page 866 and UTF-8 through one table for the upper 128 bytes. Towards
 * UTF-8 each byte is looked up and its code point encoded; backwards, NextCodePoint decodes a
 * sequence and Cp866ByteOf searches the same table. The two backward conversions differ only in
 * how they treat -1 from either step: one gives up, the other writes a replacement.
 */
#include "base/cp866.h"

#include <array>
#include <cstdint>

namespace mekzo {
namespace {

// Unicode of the code page 866 bytes 0x80..0xFF; the lower half is ASCII.
constexpr std::array<char16_t, 128> kHigh = {
    // 0x80..0xAF: А..Я, а..п
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A,
    0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425,
    0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430,
    0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F,
    // 0xB0..0xDF: shades and box drawing
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551,
    0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568,
    0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588,
    0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0..0xEF: р..я
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A,
    0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    // 0xF0..0xFF
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7,
    0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0};

// Three bytes are enough because callers pass ASCII or a char16_t from kHigh, so c stays below
// 0x10000. For example, 0x0410 becomes 0xD0 0x90.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The table position gives the byte: 0x0440 stands at index 0x60, so the result is 0xE0.
int Cp866ByteOf(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  for (std::size_t i = 0; i < kHigh.size(); ++i) {
    if (kHigh[i] == c) return static_cast<int>(0x80 + i);
  }
  return -1;
}

// Decodes one UTF-8 sequence at text[i]; returns the code point and advances i, or
// returns -1 (advancing past one byte) for an invalid sequence.
long NextCodePoint(std::string_view text, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra = 0;
  long c = 0;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    c = b0 & 0x07;
  } else {
    ++i;
    return -1;
  }
  // The last byte needed is at i + extra. A sequence cut off by the end loses only its lead byte
  // here, so the bytes after it are decoded on their own.
  if (i + static_cast<std::size_t>(extra) >= text.size()) {
    ++i;
    return -1;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
    // The byte that breaks a sequence may begin a character itself, so it is kept: 0xD0 0x41 gives
    // -1, then 'A'.
    if ((b & 0xC0) != 0x80) {
      ++i;
      return -1;
    }
    c = (c << 6) | (b & 0x3F);
  }
  // Smallest value allowed for each count of extra bytes, which refuses overlong forms: 0xC1 0x81
  // decodes to 0x41, below 0x80. Since i has moved already, a value refused here skips its whole
  // sequence.
  static constexpr long kMin[] = {0, 0x80, 0x800, 0x10000};
  i += static_cast<std::size_t>(extra) + 1;
  if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
  return c;
}

}  // namespace

std::string Cp866ToUtf8(std::string_view cp866) {
  std::string out;
  out.reserve(cp866.size() * 2);
  for (char ch : cp866) {
    const auto b = static_cast<unsigned char>(ch);
    AppendUtf8(out, b < 0x80 ? char32_t{b} : char32_t{kHigh[b - 0x80]});
  }
  return out;
}

std::optional<std::string> Utf8ToCp866(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const long c = NextCodePoint(utf8, i);
    const int b = c < 0 ? -1 : Cp866ByteOf(static_cast<char32_t>(c));
    if (b < 0) return std::nullopt;
    out += static_cast<char>(b);
  }
  return out;
}

std::string Utf8ToCp866Lossy(std::string_view utf8, char replacement) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const long c = NextCodePoint(utf8, i);
    const int b = c < 0 ? -1 : Cp866ByteOf(static_cast<char32_t>(c));
    // One replacement is written per -1, so a broken character can yield several: 0xE2 0x94 at the
    // end of the text gives two.
    out += b < 0 ? replacement : static_cast<char>(b);
  }
  return out;
}

}  // namespace mekzo
