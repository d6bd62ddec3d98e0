#include "host/dos_names.h"

#include <algorithm>
#include <unordered_set>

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

namespace {

// The fixed parts of an alias: the name part and the extension it keeps.
struct AliasParts {
  std::string base;
  std::string ext;
};

AliasParts AliasPartsOf(std::string_view long_name) {
  // Leading dots mark a hidden name, not an extension: ".profile" is PROFIL~1.
  std::string_view rest = long_name;
  while (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  const std::size_t dot = rest.rfind('.');
  AliasParts parts;
  parts.base = ValidCharacters(rest.substr(0, dot), 6);
  if (dot != std::string_view::npos) parts.ext = ValidCharacters(rest.substr(dot + 1), 3);
  return parts;
}

std::string AliasFrom(const AliasParts& parts, const std::function<bool(const std::string&)>& taken,
                      unsigned long& first_number) {
  for (unsigned long n = first_number; n <= 9'999'999; ++n) {
    const std::string number = "~" + std::to_string(n);
    // The number grows into the name part so that the whole stays 8 characters.
    std::string alias = parts.base.substr(0, std::min(parts.base.size(), 8 - number.size())) + number;
    if (!parts.ext.empty()) alias += "." + parts.ext;
    if (!taken(alias)) {
      first_number = n + 1;
      return alias;
    }
  }
  return {};
}

}  // namespace

std::string MakeAlias(std::string_view long_name, const std::function<bool(const std::string&)>& taken,
                      AliasHints& hints) {
  const AliasParts parts = AliasPartsOf(long_name);
  return AliasFrom(parts, taken, hints.try_emplace(parts.base + '\0' + parts.ext, 1).first->second);
}

std::vector<std::string> AssignDosNames(const std::vector<std::string>& long_names, AliasHints& hints) {
  std::vector<std::string> dos(long_names.size());
  std::unordered_set<std::string> taken;
  for (std::size_t i = 0; i < long_names.size(); ++i) {
    if (IsValidDosName(long_names[i]) && taken.insert(long_names[i]).second) dos[i] = long_names[i];
  }
  const auto is_taken = [&taken](const std::string& name) { return taken.contains(name); };
  for (std::size_t i = 0; i < long_names.size(); ++i) {
    if (!dos[i].empty()) continue;
    dos[i] = MakeAlias(long_names[i], is_taken, hints);
    if (!dos[i].empty()) taken.insert(dos[i]);
  }
  return dos;
}

}  // namespace mekzo::host_detail
