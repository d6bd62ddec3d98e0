// Code page 866: the program's own text encoding. The console and host names are UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mekzo {

// Code page 866 bytes as UTF-8. Every byte has a character, so this never fails.
std::string Cp866ToUtf8(std::string_view cp866);

// UTF-8 as code page 866; nullopt when the text is not valid UTF-8 or holds a
// character that code page 866 cannot write.
std::optional<std::string> Utf8ToCp866(std::string_view utf8);

// As Utf8ToCp866, with every character that cannot be written replaced by `replacement`.
std::string Utf8ToCp866Lossy(std::string_view utf8, char replacement = '_');

// A literal of the program's own (UTF-8 in the source) in code page 866.
inline std::string Cp866(std::string_view utf8_literal) { return Utf8ToCp866Lossy(utf8_literal, '?'); }

}  // namespace mekzo
