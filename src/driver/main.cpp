/*
 * Passes the arguments to RunProgram and returns its status to the host.
 */
#include "driver/run.h"

int main(int argc, char** argv) { return mekzo::RunProgram(argc, argv); }
