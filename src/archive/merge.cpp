#include "archive/merge.h"

#include <algorithm>
#include <string_view>

#include "archive/catalogue.h"

namespace mekzo {
namespace {

void AdvanceNew(MergeState& state) {
  if (state.entry->kind == 'D') ++state.new_level;
  if (state.entry->kind == 'd') --state.new_level;
  if (state.new_level != 0) state.entry = state.entry->next;
}

void AdvanceOld(MergeState& state, const std::function<void(RecordCursor&)>& next_record) {
  if (state.cursor.kind == 'D') ++state.old_level;
  if (state.cursor.kind == 'd') --state.old_level;
  if (state.old_level != 0) next_record(state.cursor);
}

}  // namespace

MergeOrder CompareEntries(const MergeState& state) {
  if (state.new_level < state.old_level) return MergeOrder::kOldFirst;
  if (state.new_level > state.old_level) return MergeOrder::kNewFirst;
  const char entry_kind = state.entry->kind;
  const char record_kind = state.cursor.kind;
  if (entry_kind == 'd' && record_kind == 'd') return MergeOrder::kSame;
  if (entry_kind == 'd') return MergeOrder::kOldFirst;  // the old directory has more records
  if (record_kind == 'd') return MergeOrder::kNewFirst;
  // Byte-wise, a name that is a prefix of another first.
  const int order = std::string_view(state.cursor.name).compare(state.entry->name);
  if (order < 0) return MergeOrder::kOldFirst;
  if (order > 0) return MergeOrder::kNewFirst;
  if (record_kind == entry_kind) return MergeOrder::kSame;
  // At equal names a file comes before a directory.
  return record_kind == 'F' ? MergeOrder::kOldFirst : MergeOrder::kNewFirst;
}

void TakeEntry(MergeState& state) {
  // Without pending records the entry copies nothing: it follows the previous written entry.
  if (state.pending == -1) return;
  state.entry->copied_before = {state.pending, state.cursor.position};
  state.pending = -1;
}

void SkipEntry(MergeState& state) {
  state.entry->written = false;
  if (state.pending == -1) state.pending = state.cursor.position;
}

void MergeEntries(MergeState& state, bool freshen, bool update, std::int64_t archive_size,
                  const std::function<void(RecordCursor&)>& next_record) {
  while (state.new_level != 0 || state.old_level != 0) {
    switch (CompareEntries(state)) {
      case MergeOrder::kOldFirst:
        if (state.pending == -1) state.pending = state.cursor.position;
        AdvanceOld(state, next_record);
        break;
      case MergeOrder::kNewFirst:
        if (freshen) {
          SkipEntry(state);
        } else {
          TakeEntry(state);
        }
        AdvanceNew(state);
        break;
      case MergeOrder::kSame:
        if (state.entry->kind != 'F') {
          SkipEntry(state);  // the old directory records stay
        } else if (update && state.cursor.stamp >= state.entry->stamp) {
          // The archived copy is as new as the file, or newer. Packed values with the date
          // in the high half compare as unsigned numbers: from 2044 on the top bit is set.
          SkipEntry(state);
        } else {
          TakeEntry(state);  // the file replaces the archived copy
        }
        AdvanceNew(state);
        AdvanceOld(state, next_record);
        break;
    }
  }
  // The closing entry carries the rest of the old archive, also when it met the old
  // closing record and was skipped like any directory entry.
  state.entry->written = true;
  ArchiveRange& rest = state.entry->copied_before;
  rest.end = archive_size;
  rest.start = state.pending != -1 ? state.pending : std::min(state.cursor.position + state.cursor.length, rest.end);
}

void MergeWithArchive(const OldArchive& archive, std::string_view subdir, CatalogueEntry& list_head,
                      bool freshen, bool update) {
  MergeState state;
  state.entry = list_head.next;
  state.cursor.position = 0;
  ReadRecord(archive, state.cursor);
  // The records passed over lie in the pending range that starts at 0, so they are copied
  // unchanged, the stub of a self-extracting archive included.
  DescendToSubdir(archive, state.cursor, subdir);
  MergeEntries(state, freshen, update, archive.file.Size(),
               [&archive](RecordCursor& cursor) { NextRecord(archive, cursor); });
}

}  // namespace mekzo
