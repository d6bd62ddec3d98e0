// The merge of the sorted list of found files with the sorted records of the old archive:
// it decides which entries are written and which stretch of old records precedes each.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "archive/record.h"
#include "select/catalogue_entry.h"

namespace mekzo {

enum class MergeOrder { kOldFirst, kNewFirst, kSame };

struct MergeState {
  CatalogueEntry* entry = nullptr;  // the current entry of the found list
  RecordCursor cursor;              // the current record of the old archive
  std::int64_t new_level = 1;       // depth of the entry in the found list
  std::int64_t old_level = 1;       // depth of the cursor, counted from the selected directory
  std::int64_t pending = 0;         // start of the old records not yet assigned; -1: none
};

// Which of the entry and the cursor's record comes first in archive order.
MergeOrder CompareEntries(const MergeState& state);

// The entry is written; the pending old records are copied just before it.
void TakeEntry(MergeState& state);

// The entry is not written; the current old record joins the pending ones.
void SkipEntry(MergeState& state);

// The merge proper. `state` holds the first found entry and the first record inside the
// selected directory; `next_record` steps the cursor to the following record. Fills the
// copy ranges of every entry up to and including the closing one, whose range carries the
// rest of the old archive up to `archive_size`.
void MergeEntries(MergeState& state, bool freshen, bool update, std::int64_t archive_size,
                  const std::function<void(RecordCursor&)>& next_record);

// Merges the flattened list of found files hanging from `list_head` with the records inside
// `subdir` of the old archive (error 9 when it has no such directory, error 1 on a bad
// record).
void MergeWithArchive(const OldArchive& archive, std::string_view subdir, CatalogueEntry& list_head,
                      bool freshen, bool update);

}  // namespace mekzo
