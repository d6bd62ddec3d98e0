/*
 * Turns the requested masks into those that select catalogue entries. An argument without
 * wildcards is a literal: it is looked up in an index of the directory listing, made once at the
 * first literal, and replaced by the DOS name of the entry it names. Masks without a literal pass
 * through unchanged.
 */
#include "select/literal_names.h"

#include <optional>

#include "base/cp866.h"
#include "base/text.h"

namespace mekzo {

std::string LiteralOf(std::string_view argument) {
  const std::size_t cut = argument.find_last_of("/\\:");
  const std::string_view name = cut == std::string_view::npos ? argument : argument.substr(cut + 1);
  if (name.find_first_of("*?") != std::string_view::npos) return {};
  return std::string(name);
}

bool NamesADrive(std::string_view text) {
  return text.size() >= 2 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) &&
         text[1] == ':';
}

// The index holds pointers into the listing, which must outlive it unchanged.
NamedEntries IndexNames(const std::vector<DirEntry>& listing) {
  NamedEntries names;
  names.by_host.reserve(listing.size());
  names.by_dos.reserve(listing.size());
  names.by_long.reserve(listing.size());
  for (const DirEntry& entry : listing) {
    names.by_host.emplace(entry.host_name, &entry);
    names.by_dos.emplace(entry.dos_name, &entry);
    names.by_long.emplace(entry.long_name, &entry);  // the listing is in byte order: the first stays
  }
  return names;
}

// The host name is tried first, byte for byte, so an exact spelling wins over an entry that
// matches only after upper-casing.
const DirEntry* EntryNamedBy(const NamedEntries& names, std::string_view literal) {
  if (literal.empty()) return nullptr;
  if (const auto it = names.by_host.find(std::string(literal)); it != names.by_host.end()) return it->second;
  // A name that code page 866 cannot write names no entry by its DOS or long name: its
  // '_' would stand for any character.
  std::optional<std::string> upper = Utf8ToCp866(literal);
  if (!upper) return nullptr;
  UpperCaseAscii(*upper);
  if (const auto it = names.by_dos.find(*upper); it != names.by_dos.end()) return it->second;
  if (const auto it = names.by_long.find(*upper); it != names.by_long.end()) return it->second;
  return nullptr;
}

std::vector<std::string> CatalogueMasks(HostState& host, const std::string& files_dir,
                                        const std::vector<std::string>& masks,
                                        const std::vector<std::string>& literals, bool deleting) {
  std::vector<std::string> selecting;
  if (NamesADrive(files_dir)) return selecting;
  std::optional<NamedEntries> names;  // made at the first literal
  for (std::size_t i = 0; i < masks.size(); ++i) {
    // Literals pair with masks by index; a mask past their end has none.
    const std::string literal = i < literals.size() ? literals[i] : std::string();
    if (literal.empty()) {
      selecting.push_back(masks[i]);
      continue;
    }
    if (!names) {
      const std::vector<DirEntry>* listing = ListDirectory(host, files_dir);
      names = listing != nullptr ? IndexNames(*listing) : NamedEntries{};
    }
    if (const DirEntry* entry = EntryNamedBy(*names, literal)) {
      selecting.push_back(entry->dos_name);
      continue;
    }
    // With no entry found, the upper-cased literal itself serves if it is a valid DOS name.
    // Otherwise the mask is kept, except when deleting: then it selects nothing, and the result is
    // shorter than masks.
    std::optional<std::string> name = Utf8ToCp866(literal);
    if (name) UpperCaseAscii(*name);
    if (name && IsValidDosName(*name)) {
      selecting.push_back(*name);
    } else if (!deleting) {
      selecting.push_back(masks[i]);
    }
  }
  return selecting;
}

}  // namespace mekzo
