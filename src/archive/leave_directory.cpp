/*
 * Shortens a path in place by its last name, keeping the separator before it.
 */
#include "archive/leave_directory.h"

namespace mekzo {

void LeaveDirectory(std::string& dir) {
  if (dir.empty() || dir.back() != '\\') return;  // nothing was entered
  dir.pop_back();
  const std::size_t cut = dir.find_last_of("\\:");
  // "A\B\" becomes "A\", "C:A\" becomes "C:", and "A\" becomes empty.
  dir.resize(cut == std::string::npos ? 0 : cut + 1);
}

}  // namespace mekzo
