// Packing ahead: while the adding loop writes one file's record, the files after it in
// the walk are packed on helper threads, each record and its console text kept aside
// (in memory up to a bound, beyond it in a temporary file without a name) until its
// turn. The archive and the console get exactly what packing the files in turn gives,
// failures included: a file that fails ends the run at its turn, as it would have alone,
// and what was packed of the files behind it is thrown away.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "archive/program.h"

namespace mekzo {

class PackAhead {
 public:
  // Looks ahead over the adding list from its first entry, with the files' directory as
  // it stands. `helpers`: the number of helper threads, or -1 for as many as the cores
  // allow; 0 packs every file in turn.
  explicit PackAhead(Program& program, int helpers = -1);
  ~PackAhead();  // stops the helpers and discards what was not written
  PackAhead(const PackAhead&) = delete;
  PackAhead& operator=(const PackAhead&) = delete;

  // Writes the record of the next file of the walk, `path`, as PackFile does, and
  // returns what PackFile returns.
  std::optional<FileIdentity> Pack(const std::string& path);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace mekzo
