// The per-run directory listings behind ListDirectory and path resolution. A listing
// is keyed by the directory's host path as resolution builds it ("" is the current
// directory, "/" the root) and is read from the disk once; the file services report
// every entry they create, rename or delete, so later lookups of the run see it. Every
// step for one entry (a lookup by DOS, long or host name, an entry made, renamed or
// deleted) costs the same however large its directory is: extracting 70,000 files
// into one directory must not walk the listing once per file.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/dos_names.h"
#include "host/host.h"

struct stat;

namespace mekzo::host_detail {

// Maps keyed by a name that are looked up by a string_view as well, so that a lookup
// makes no string. The hash is not declared noexcept, so that the maps keep each key's
// hash beside it, as they do for std::string keys: a lookup then compares hashes before
// names, and nothing is hashed twice.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
template <class Value>
using NameMap = std::unordered_map<std::string, Value, NameHash, std::equal_to<>>;

struct CachedEntry {
  DirEntry entry;
  // A plain file of the run's own whose attributes (size, time, read-only) were not looked
  // at: they are read when the entry is handed out, and extracting a file costs no look.
  bool unsettled = false;
};

struct Listing {
  bool readable = false;
  NameMap<CachedEntry> entries;   // by host name
  NameMap<CachedEntry*> by_dos;   // by DOS name, into entries
  // Long name -> the entries with an alias that bear it, in byte order of host names
  // (resolution takes the first). An entry without an alias has its long name for DOS name
  // and is found by that first, so it need not be here; only names that differ in the case
  // of their letters share a list, and each list is short.
  NameMap<std::vector<CachedEntry*>> by_long;
  std::size_t unsettled = 0;  // how many entries are unsettled
  // What ListDirectory hands out, in byte order of host names. A changed listing gets a
  // fresh vector, made when it is next asked for; the old one is kept, so a caller's
  // vector never changes under it.
  std::unique_ptr<std::vector<DirEntry>> view;
  bool view_current = false;
  std::vector<std::unique_ptr<std::vector<DirEntry>>> handed_out;
};

// The listing of a host directory, read now if this run has not read it yet.
Listing& GetListing(HostState& host, std::string_view host_dir);

// The entry `name` of `host_dir` appeared, changed or went away: bring a cached listing
// up to date. An entry that is new gets a DOS name no other entry has.
void RefreshEntry(HostState& host, std::string_view host_dir, std::string_view name);
// The same without a look at the disk: the entry is now what `st` (not a link) says,
// or it went away.
void NoteEntry(HostState& host, std::string_view host_dir, std::string_view name, const struct stat& st);
void NoteGone(HostState& host, std::string_view host_dir, std::string_view name);
// The entry `name` is now a plain file, not a link, that this run made or renamed there:
// what it is is known without a look, its attributes are looked at once they are asked for.
void NotePlainFile(HostState& host, std::string_view host_dir, std::string_view name);
// The plain file `from_name` of `from_dir` was renamed to `to_name` of `to_dir`, another
// name: what NoteGone of the one and NotePlainFile of the other do.
void NoteMovedPlainFile(HostState& host, std::string_view from_dir, std::string_view from_name, std::string_view to_dir,
                        std::string_view to_name);

// The entry `name` as the cached listing of `host_dir` holds it; nullptr when the listing
// or the entry is not cached.
const CachedEntry* CachedEntryOf(HostState& host, std::string_view host_dir, std::string_view name);
// Whether a cached entry is a plain file (not a link), and whether it is a directory of
// its own (not a link).
bool IsPlainFile(const CachedEntry& cached);
bool IsOwnDirectory(const CachedEntry& cached);

// Drops the cached listings of `host_path` and of everything below it (a directory
// was renamed or made).
void ForgetTree(HostState& host, std::string_view host_path);

// The entry of a read listing whose DOS name is `name` (ASCII letters without case), else
// the first in byte order whose long name is, else the one whose host name is `name`
// converted as written; nullptr when there is none.
const CachedEntry* FindEntry(const Listing& listing, std::string_view name);

}  // namespace mekzo::host_detail

namespace mekzo {

namespace host_detail {

// The directories of the DOS path resolved last ("OUT\SUB\") and the host directory
// they lead to; known only while every listing they were found through is as it was.
struct LastDirectory {
  std::string dos_dir;
  std::string host_dir;
  bool known = false;
  // The listing of host_dir once it was asked for; dropped with any listing dropped.
  Listing* listing = nullptr;
};

}  // namespace host_detail

struct HostState::Caches {
  host_detail::NameMap<host_detail::Listing> dirs;
  std::set<std::string, std::less<>> keys;  // the keys of dirs in order, so a subtree is one range
  host_detail::LastDirectory last_directory;
};

}  // namespace mekzo
