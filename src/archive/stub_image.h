#pragma once

#include <array>
#include <cstdint>

#include "format/file_record.h"

namespace mekzo {

// The self-extractor stub, assembled from sfx/mksfx.asm and compiled into the program by
// the build (the source that defines it is generated): S writes it in front of an archive.
extern const std::array<std::uint8_t, kStubLength> kStubImage;

}  // namespace mekzo
