#include "host/dos_names.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "base/cp866.h"
#include "base/text.h"

namespace mekzo::host_detail {
namespace {

// Characters DOS does not allow in a file name ('.' is the separator, handled apart), as
// a table of the 128 ASCII characters: a name is checked character by character.
constexpr std::array<bool, 128> kRefusedAscii = [] {
  std::array<bool, 128> refused{};
  for (int c = 0; c < 0x20; ++c) refused[c] = true;
  refused[0x7F] = true;
  for (const char c : std::string_view(" \"*+,/:;<=>?[\\]|")) refused[static_cast<unsigned char>(c)] = true;
  return refused;
}();

bool IsRefused(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x80 && kRefusedAscii[b];
}

// The first `limit` characters of `text` that may stand in a DOS name.
std::string ValidCharacters(std::string_view text, std::size_t limit) {
  std::string out;
  for (char c : text) {
    if (out.size() == limit) break;
    if (c != '.' && !IsRefused(c)) out += c;
  }
  return out;
}

// A name part that DOS takes for a device, whatever extension follows it.
bool IsDeviceName(std::string_view base) {
  for (const std::string_view device : {"CON", "PRN", "AUX", "NUL", "CLOCK$"}) {
    if (base == device) return true;
  }
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' &&
         base[3] <= '9';
}

}  // namespace
}  // namespace mekzo::host_detail

namespace mekzo {

bool IsValidDosName(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos) {
    const std::string_view ext = name.substr(dot + 1);
    if (ext.empty() || ext.size() > 3 || ext.find('.') != std::string_view::npos) return false;
  }
  // Device names have 3, 4 or 6 characters.
  if (base.size() == 3 || base.size() == 4 || base.size() == 6) {
    char upper[6];
    for (std::size_t i = 0; i < base.size(); ++i) upper[i] = host_detail::UpperAscii(base[i]);
    if (host_detail::IsDeviceName(std::string_view(upper, base.size()))) return false;
  }
  return std::none_of(name.begin(), name.end(), [](char c) { return c != '.' && host_detail::IsRefused(c); });
}

}  // namespace mekzo

namespace mekzo::host_detail {

std::string LongNameOf(std::string_view host_name) {
  // ASCII is the same in both.
  std::string name = IsAscii(host_name) ? std::string(host_name) : Utf8ToCp866Lossy(host_name, '_');
  UpperCaseAscii(name);
  return name;
}

UpperCasedName::UpperCasedName(std::string_view name) : size_(name.size()) {
  char* out = short_;
  if (name.size() > sizeof short_) {
    long_.resize(name.size());
    out = long_.data();
  }
  for (std::size_t i = 0; i < name.size(); ++i) out[i] = UpperAscii(name[i]);
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string_view Utf8NameOf(std::string_view cp866_name, std::string& spare) {
  if (IsAscii(cp866_name)) return cp866_name;
  spare = Cp866ToUtf8(cp866_name);
  return spare;
}

std::uint32_t AliasValueOf(std::string_view host_name) {
  std::uint32_t hash = 2166136261u;
  for (const char c : host_name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash % kAliasValues;
}

std::string AliasWith(std::string_view long_name, std::uint32_t value) {
  // Leading dots mark a hidden name, not an extension: ".profile" is PROF~XXX.
  std::string_view rest = long_name;
  while (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  const std::size_t dot = rest.rfind('.');
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string alias = ValidCharacters(rest.substr(0, dot), 4) + '~';
  alias += kDigits[value / (36 * 36) % 36];
  alias += kDigits[value / 36 % 36];
  alias += kDigits[value % 36];
  if (dot != std::string_view::npos) {
    const std::string ext = ValidCharacters(rest.substr(dot + 1), 3);
    if (!ext.empty()) alias += '.' + ext;
  }
  return alias;
}

std::string MakeAlias(std::string_view host_name, std::string_view long_name,
                      const std::function<bool(const std::string&)>& taken) {
  const std::uint32_t first = AliasValueOf(host_name);
  for (std::uint32_t step = 0; step < kAliasValues; ++step) {
    std::string alias = AliasWith(long_name, (first + step) % kAliasValues);
    if (!taken(alias)) return alias;
  }
  return {};
}

std::vector<std::string> AssignDosNames(const std::vector<std::string>& host_names,
                                        const std::vector<std::string>& long_names) {
  std::vector<std::string> dos(long_names.size());
  std::unordered_set<std::string> taken;
  taken.reserve(long_names.size());
  for (std::size_t i = 0; i < long_names.size(); ++i) {
    if (IsValidDosName(long_names[i]) && taken.insert(long_names[i]).second) dos[i] = long_names[i];
  }
  const auto is_taken = [&taken](const std::string& name) { return taken.contains(name); };
  // In byte order: of two aliases that meet, the earlier keeps its value.
  for (std::size_t i = 0; i < long_names.size(); ++i) {
    if (!dos[i].empty()) continue;
    dos[i] = MakeAlias(host_names[i], long_names[i], is_taken);
    if (!dos[i].empty()) taken.insert(dos[i]);
  }
  return dos;
}

}  // namespace mekzo::host_detail
