#include "base/fatal.h"

#include "base/cp866.h"

namespace mekzo {

std::string FatalMessage(int code, std::string_view detail) {
  const std::string d(detail);
  switch (code) {
    case 1: return Cp866("Плохой архив!");
    case 2: return Cp866("Мало памяти!");
    case 3: return Cp866("Не могу записать!");
    case 4: return Cp866("Не могу обработать много директорий!");
    case 5: return Cp866("Нет файлов!");
    case 6: return Cp866("Не могу найти архив ") + d + "!";
    case 7: return Cp866("Не могу записать на диск!");
    case 8: return Cp866("Файл R/O - ") + d + "!";
    case 9: return Cp866("В архиве нет директория ") + d;
    case 10: return Cp866("Не могу найти ") + d;
    default: return {};
  }
}

void FatalError(int code, std::string_view detail) {
  throw ProgramExit{code, FatalMessage(code, detail)};
}

void ExitProgram(int status, std::string cp866_message) {
  throw ProgramExit{status, std::move(cp866_message)};
}

void ArchiveTooLarge() { ExitProgram(3, Cp866("Архив не может быть больше 2 Гбайт!")); }

}  // namespace mekzo
