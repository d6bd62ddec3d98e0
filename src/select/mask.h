// The 8.3 wildcard rules: a name matches a mask when their expanded forms agree.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace mekzo {

// Eight name positions, '.', three extension positions; spaces fill, '?' matches anything.
using ExpandedName = std::array<char, 12>;

// The expanded form of a name or mask, as DOS parses a file name into a file control
// block with every option off; nullopt when it names a drive (no drive exists here).
std::optional<ExpandedName> ExpandName(std::string_view text);

// Whether `name` matches `mask`; letters a..z match their capitals.
bool MatchMask(std::string_view mask, std::string_view name);

}  // namespace mekzo
