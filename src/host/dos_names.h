// How host names become DOS names: the 8.3 rules and the aliases given to names that
// break them. Pure functions on code page 866 byte strings.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace mekzo::host_detail {

// The host name (UTF-8) in code page 866, '_' for what cannot be written, with the
// ASCII letters upper-cased.
std::string LongNameOf(std::string_view host_name);

inline char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether every character of a text is ASCII, which UTF-8 and code page 866 write alike.
bool IsAscii(std::string_view text);

// A name with its ASCII letters upper-cased, as DOS names are compared; kept in place
// when it is short, as DOS names are.
class UpperCasedName {
 public:
  explicit UpperCasedName(std::string_view name);
  UpperCasedName(const UpperCasedName&) = delete;
  UpperCasedName& operator=(const UpperCasedName&) = delete;
  std::string_view view() const { return {long_.empty() ? short_ : long_.data(), size_}; }

 private:
  char short_[32];
  std::size_t size_;
  std::string long_;
};

// A name in code page 866 as UTF-8: the name itself when it is ASCII, which both write
// alike, else its conversion, kept in `spare`.
std::string_view Utf8NameOf(std::string_view cp866_name, std::string& spare);

// The number of values the three characters of an alias can write (36^3).
inline constexpr std::uint32_t kAliasValues = 36 * 36 * 36;

// Where the aliases of a host name start: the FNV-1a 32-bit hash of its bytes modulo
// kAliasValues. It depends on the name alone, so no other entry's coming or going moves
// an alias (an archive is updated by name).
std::uint32_t AliasValueOf(std::string_view host_name);

// The alias of a long name with the given value: up to 4 valid characters of the name
// part, '~', the value in three base-36 characters, then '.' and up to 3 valid
// characters of the last extension.
std::string AliasWith(std::string_view long_name, std::uint32_t value);

// The alias of an entry: its own value, or the next ones in turn while `taken` says
// the alias meets a name in use. Empty only when every value is taken.
std::string MakeAlias(std::string_view host_name, std::string_view long_name,
                      const std::function<bool(const std::string&)>& taken);

// The DOS names of a directory's entries, given their host names in byte order and
// their long names. A valid name goes to the first entry that bears it; every other
// entry gets an alias that avoids all of them, and of two aliases that meet the one
// later in byte order takes the next value. Valid names are handed out first, so a
// file that already has a proper DOS name keeps it whatever long names sort before it.
std::vector<std::string> AssignDosNames(const std::vector<std::string>& host_names,
                                        const std::vector<std::string>& long_names);

}  // namespace mekzo::host_detail
