// How a decoding step ends. The core never prints or exits: the driver turns a failed
// status into the unpacker's error code and message.
#pragma once

#include <cstdint>

namespace mekzo {

enum class DecodeStatus : std::uint8_t {
  kOk,
  kBadArchive,   // error 6: the stream cannot be a stream the packer writes
  kEndOfData,    // error 4: the record's data ends before the stream does
  kWriteFailed,  // error 0: the sink could not take the output
};

}  // namespace mekzo
