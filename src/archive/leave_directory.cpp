#include "archive/leave_directory.h"

namespace mekzo {

void LeaveDirectory(std::string& files_dir) {
  if (files_dir.empty() || files_dir.back() != '\\') return;  // nothing was entered
  files_dir.pop_back();
  const std::size_t cut = files_dir.find_last_of("\\:");
  files_dir.resize(cut == std::string::npos ? 0 : cut + 1);
}

}  // namespace mekzo
