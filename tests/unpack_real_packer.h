// The packer's own core run in memory over a byte vector, as the pack driver runs it: the
// sample analyses, the first pass, the statistics and classes and the coded stream. The
// unpacker's tests and benchmark use it for the streams that the packer writes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pack_test_support.h"

namespace mekzo::test {

struct PackerStream {
  bool ok = false;
  std::vector<std::uint8_t> bytes;  // the coded stream
  unsigned min_match = 0;
  std::uint8_t escape = 0;
  std::uint32_t checksum = 0;
};

// The coded stream of `data` (at least one byte).
inline PackerStream PackWithPackerCore(std::span<const std::uint8_t> data) {
  PackerStream r;
  const Parameters p = ChooseParameters(data);
  r.escape = p.escape;
  r.min_match = p.min_match;
  const Bytes marched = March(data, p.escape, p.min_match, &r.checksum);
  r.bytes = Code(marched, p.escape, p.min_match);
  r.ok = !r.bytes.empty();
  return r;
}

}  // namespace mekzo::test
