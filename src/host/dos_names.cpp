#include "host/dos_names.h"

#include <algorithm>

#include "base/cp866.h"
#include "base/text.h"

namespace mekzo::host_detail {
namespace {

// Characters DOS does not allow in a file name ('.' is the separator, handled apart).
bool IsRefused(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b < 0x20 || b == 0x7F) return true;
  constexpr std::string_view kRefused = " \"*+,/:;<=>?[\\]|";
  return kRefused.find(c) != std::string_view::npos;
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

}  // namespace

bool IsValidDosName(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos) {
    const std::string_view ext = name.substr(dot + 1);
    if (ext.empty() || ext.size() > 3 || ext.find('.') != std::string_view::npos) return false;
  }
  return std::none_of(name.begin(), name.end(), [](char c) { return c != '.' && IsRefused(c); });
}

std::string LongNameOf(std::string_view host_name) {
  std::string name = Utf8ToCp866Lossy(host_name, '_');
  UpperCaseAscii(name);
  return name;
}

std::string MakeAlias(std::string_view long_name, const std::unordered_set<std::string>& taken) {
  // Leading dots mark a hidden name, not an extension: ".profile" is PROFIL~1.
  std::string_view rest = long_name;
  while (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  const std::size_t dot = rest.rfind('.');
  const std::string base = ValidCharacters(rest.substr(0, dot), 6);
  const std::string ext =
      dot == std::string_view::npos ? std::string() : ValidCharacters(rest.substr(dot + 1), 3);
  for (unsigned long n = 1; n <= 9'999'999; ++n) {
    const std::string number = "~" + std::to_string(n);
    // The number grows into the name part so that the whole stays 8 characters.
    std::string alias = base.substr(0, std::min(base.size(), 8 - number.size())) + number;
    if (!ext.empty()) alias += "." + ext;
    if (!taken.contains(alias)) return alias;
  }
  return {};
}

std::vector<std::string> AssignDosNames(const std::vector<std::string>& long_names) {
  std::vector<std::string> dos(long_names.size());
  std::unordered_set<std::string> taken;
  for (std::size_t i = 0; i < long_names.size(); ++i) {
    if (IsValidDosName(long_names[i]) && taken.insert(long_names[i]).second) dos[i] = long_names[i];
  }
  for (std::size_t i = 0; i < long_names.size(); ++i) {
    if (!dos[i].empty()) continue;
    dos[i] = MakeAlias(long_names[i], taken);
    if (!dos[i].empty()) taken.insert(dos[i]);
  }
  return dos;
}

}  // namespace mekzo::host_detail
