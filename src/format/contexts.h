// The contexts of the coded stream and the classes that say how each one's symbols are
// sent: the packer's model and the decoder's tables both count on these numbers.
#pragma once

#include <cstdint>

namespace mekzo {

// Contexts 0..255 are the byte produced last.
inline constexpr int kLengthContext = 256;    // length codes, distance high bytes, escape zeros
inline constexpr int kDistanceContext = 257;  // distance low bytes
inline constexpr int kSharedContext = 258;    // the sum of its member contexts
inline constexpr int kContextCount = 259;

enum ContextClass : std::uint8_t {
  kClassShared = 0,  // sent with the code of the shared context
  kClassRaw = 1,     // 8 raw bits per symbol
  kClassAbsent = 2,  // nothing counted; sent raw should it ever be used
  kClassOwn = 3,     // its own code, built from its counts
};

}  // namespace mekzo
