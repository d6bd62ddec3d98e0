/*
 * Builds a message by converting the table's UTF-8 text around its placeholder; the detail goes in
 * unconverted, being code page 866 already.
 */
#include "base/exit_status.h"

#include "base/cp866.h"

namespace mekzo {

std::string ExitMessage(ExitReason reason, std::string_view detail) {
  const std::string_view message = RowOf(reason).message;
  for (const std::string_view placeholder : {"NAME", "PATH", "DIR"}) {
    const std::size_t at = message.find(placeholder);
    if (at != std::string_view::npos) {
      return Cp866(message.substr(0, at)) + std::string(detail) + Cp866(message.substr(at + placeholder.size()));
    }
  }
  return Cp866(message);
}

}  // namespace mekzo
