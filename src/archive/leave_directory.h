// The directory walks of adding and extraction grow their path (the directory of the file
// arguments at first) by a name and a backslash on entering a directory entry and take
// them off again on leaving it.
#pragma once

#include <string>

namespace mekzo {

// Restores `dir` to its value before the last directory was entered: the last name and
// its backslash are taken off. Names entered never hold '\' or ':'.
void LeaveDirectory(std::string& dir);

}  // namespace mekzo
