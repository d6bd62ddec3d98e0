// The first pass of one large file on several cores: helper threads parse stretches of
// the file held in memory while this thread runs the first pass guided by their parses
// (pack/guided_march.h). It writes what MarchFile writes, block for block, and reads the
// file once, in order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "host/host.h"
#include "pack/first_pass.h"

namespace mekzo {

struct MarchCores {
  std::size_t stretch = std::size_t{1} << 20;  // bytes of the file per stretch parse
  std::size_t overlap = 32768;                  // bytes a stretch parse runs on behind its stretch
  int helpers = -1;                             // -1: as many as the cores allow, at most 4
  std::uint64_t smallest_file = std::uint64_t{8} << 20;
  // Set while a file's first pass runs on helpers. Packers that run side by side point to
  // one flag, so that one file at a time does and memory stays bounded; none: the caller
  // packs alone.
  std::atomic<bool>* in_use = nullptr;
};

// The first pass of `source` (`size` bytes; the sample, its first bytes, read already and
// the file positioned behind it), with the result MarchFile gives over the same bytes
// read as PackFile reads them. Returns nothing, having read nothing more, when the file
// is smaller than cores.smallest_file, no helper thread can be had, or another file is
// on the helpers (cores.in_use): the caller then runs MarchFile itself.
std::optional<MarchResult> MarchOnCores(FirstPassWork& work, HostFile& source, std::span<const std::uint8_t> sample,
                                        std::uint64_t size, std::uint8_t escape, unsigned min_match,
                                        const std::function<bool(std::span<const std::uint8_t>)>& write,
                                        const MarchCores& cores = MarchCores{});

}  // namespace mekzo
