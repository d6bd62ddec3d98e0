// What the answer readers tell the console about the line it left open.
#pragma once

namespace mekzo::host_detail {

// A line typed at the terminal was echoed there: where standard output is that terminal,
// the line the question left open has been ended.
void LineEndedByEcho();

}  // namespace mekzo::host_detail
