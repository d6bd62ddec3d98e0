// The program's entry: banner, command line, dispatch, and the exit status.
#pragma once

namespace mekzo {

int RunProgram(int argc, char** argv);

}  // namespace mekzo
