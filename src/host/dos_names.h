// How host names become DOS names: the 8.3 rules and the aliases given to names that
// break them. Pure functions on code page 866 byte strings.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mekzo::host_detail {

// 1-8 characters, optionally '.' and 1-3 characters, no second '.', none of the
// characters DOS refuses in a name. "." and ".." are not valid.
bool IsValidDosName(std::string_view name);

// The host name (UTF-8) in code page 866, '_' for what cannot be written, with the
// ASCII letters upper-cased.
std::string LongNameOf(std::string_view host_name);

// For each name part and extension, the number where the search for its next alias
// starts: every smaller one is in use. Valid as long as names are only added, so a
// directory of ten thousand "Photo 0001.jpg" is named in linear time.
using AliasHints = std::unordered_map<std::string, unsigned long>;

// The alias of a long name: up to 6 valid characters of the name part, '~', the
// smallest number that makes it unique (`taken` says which names are in use), then '.'
// and up to 3 valid characters of the last extension. Empty only when every number is
// taken.
std::string MakeAlias(std::string_view long_name, const std::function<bool(const std::string&)>& taken,
                      AliasHints& hints);

// The DOS names of a directory's entries, given their long names in byte order of the
// host names. A valid name goes to the first entry that bears it; every other entry
// gets an alias that avoids all of them. Valid names are handed out first, so a file
// that already has a proper DOS name keeps it whatever long names sort before it.
std::vector<std::string> AssignDosNames(const std::vector<std::string>& long_names, AliasHints& hints);

}  // namespace mekzo::host_detail
