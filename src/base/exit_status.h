// Why a run ends: every exit status of the program with the message printed for it, in
// one table that the README's table of exit statuses mirrors row for row.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace mekzo {

// One per row of the table, in its order.
enum class ExitReason {
  kSuccess,             // also when the overwrite question of S is declined
  kBadArchive,          // malformed, or shorter than its records say
  kPackWriteFailed,     // a write to the new archive failed while packing
  kNoMemory,            // a copy buffer
  kCannotWrite,         // a write to the new archive failed
  kArchiveTooLarge,     // it would grow past what 32-bit positions hold
  kTooManyDirectories,  // the file arguments name different directories
  kNoFiles,
  kArchiveNotFound,     // the archive cannot be opened
  kCannotWriteDisk,     // the new archive or the output cannot be created or put in place
  kOutputIsArchive,     // S would write its program over the archive itself
  kReadOnlyArchive,
  kNoArchiveDirectory,  // the archive has no such directory
  kSourceNotFound,      // a source file cannot be opened
  kSourceUnreadable,    // a source file cannot be read, or changed while it was packed
  kSourceTooLarge,      // a source file of 2 GiB or more
  kSomeFilesFailed,     // some files failed, the others were done
  kNotEnoughMemory,     // a file cannot get its working memory
  kSignal,              // an ending signal: the status is this row's plus its number
};

struct ExitRow {
  ExitReason reason;
  int status;
  // UTF-8, as printed (in code page 866) on one line; "" prints nothing. NAME (the
  // archive's or the output's name), PATH (a source file) or DIR (the archive directory,
  // ending with '\') stands for the detail the caller gives.
  std::string_view message;
};

inline constexpr std::array kExitTable{
    ExitRow{ExitReason::kSuccess, 0, ""},
    ExitRow{ExitReason::kBadArchive, 1, "Плохой архив!"},
    ExitRow{ExitReason::kPackWriteFailed, 1, "Не могу записать на диск!"},
    ExitRow{ExitReason::kNoMemory, 2, "Мало памяти!"},
    ExitRow{ExitReason::kCannotWrite, 3, "Не могу записать!"},
    ExitRow{ExitReason::kArchiveTooLarge, 3, "Архив не может быть больше 2 Гбайт!"},
    ExitRow{ExitReason::kTooManyDirectories, 4, "Не могу обработать много директорий!"},
    ExitRow{ExitReason::kNoFiles, 5, "Нет файлов!"},
    ExitRow{ExitReason::kArchiveNotFound, 6, "Не могу найти архив NAME!"},
    ExitRow{ExitReason::kCannotWriteDisk, 7, "Не могу записать на диск!"},
    ExitRow{ExitReason::kOutputIsArchive, 7, "Архив уже называется NAME: префикс распаковки не записан!"},
    ExitRow{ExitReason::kReadOnlyArchive, 8, "Файл R/O - NAME!"},
    ExitRow{ExitReason::kNoArchiveDirectory, 9, "В архиве нет директория DIR"},
    ExitRow{ExitReason::kSourceNotFound, 10, "Не могу найти PATH"},
    ExitRow{ExitReason::kSourceUnreadable, 10, "Не могу прочитать PATH"},
    ExitRow{ExitReason::kSourceTooLarge, 10, "Файл больше 2 Гбайт: PATH"},
    ExitRow{ExitReason::kSomeFilesFailed, 11, ""},
    ExitRow{ExitReason::kNotEnoughMemory, 100, "Not enough memory"},
    ExitRow{ExitReason::kSignal, 128, ""},
};

constexpr bool RowsInReasonOrder() {
  for (std::size_t i = 0; i < kExitTable.size(); ++i) {
    if (static_cast<std::size_t>(kExitTable[i].reason) != i) return false;
  }
  return kExitTable.size() == static_cast<std::size_t>(ExitReason::kSignal) + 1;
}
static_assert(RowsInReasonOrder(), "one row per reason, in the order of the reasons");

constexpr const ExitRow& RowOf(ExitReason reason) { return kExitTable[static_cast<std::size_t>(reason)]; }

// The status a run that ends for `reason` exits with; usable in a signal handler.
constexpr int StatusOf(ExitReason reason) { return RowOf(reason).status; }

// The reason's message in code page 866, `detail` (code page 866) in place of its NAME,
// PATH or DIR; "" for a reason without a message.
std::string ExitMessage(ExitReason reason, std::string_view detail = {});

}  // namespace mekzo
