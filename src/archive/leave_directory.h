// The directory walks of adding and extraction grow files_dir by a name and a backslash
// on entering a directory entry and take them off again on leaving it.
#pragma once

#include <string>

namespace mekzo {

// Restores `files_dir` to its value before the last directory was entered: the last name
// and its backslash are taken off. Names entered never hold '\' or ':'.
void LeaveDirectory(std::string& files_dir);

}  // namespace mekzo
