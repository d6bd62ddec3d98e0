// File arguments without '*' or '?': a literal name selects the one entry it names,
// whatever its length, blanks or periods; the 8.3 cut and the end at a blank of masks
// never apply to it, so 'Draft v2.doc' can never select "Draft v1.doc".
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/host.h"

namespace mekzo {

// The literal of a file argument (UTF-8, as typed): what follows its directory part
// (up to the last '/', '\' or ':') when that holds no '*' or '?', else empty.
std::string LiteralOf(std::string_view argument);

// Whether a directory or mask names a drive: a letter and a colon. No drive exists on
// this host, so such an argument selects nothing.
bool NamesADrive(std::string_view text);

// The entries of one listing by each name a literal may give, so that a shell's
// expansion into thousands of names is looked up in time linear in their number.
struct NamedEntries {
  std::unordered_map<std::string, const DirEntry*> by_host;
  std::unordered_map<std::string, const DirEntry*> by_dos;
  std::unordered_map<std::string, const DirEntry*> by_long;  // the first in byte order
};

// The index of a listing, which must outlive it.
NamedEntries IndexNames(const std::vector<DirEntry>& listing);

// The entry that `literal` names: the one whose host name it is, else the one whose DOS
// name it is (ASCII letters without case), else the first in byte order whose long name
// it is; nullptr when it names none.
const DirEntry* EntryNamedBy(const NamedEntries& names, std::string_view literal);

// The masks that select records of an archive for the arguments `masks` (with their
// `literals`, "" for a mask) given with the directory `files_dir`. A literal that names
// an entry of files_dir stands for that entry's DOS name, and one that is a valid 8.3
// name for itself; any other literal keeps the DOS rules of masks, except where a wrong
// selection would delete something (`deleting`): there it selects nothing. A files_dir
// that names a drive selects nothing at all.
std::vector<std::string> CatalogueMasks(HostState& host, const std::string& files_dir,
                                        const std::vector<std::string>& masks,
                                        const std::vector<std::string>& literals, bool deleting);

}  // namespace mekzo
