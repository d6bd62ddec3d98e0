// Decoding ahead: while extraction writes one file, the files after it are decoded
// whole into memory on a second core. A helper thread takes up the next records in
// turn, and the caller takes one up too whenever it would otherwise wait for the helper.
// The files are still made, written and shown one after the other in archive order, by
// the caller, exactly as if each had been decoded in its turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "host/host.h"
#include "unpack/decode_area.h"

namespace mekzo {

// A record's data decoded whole: the bytes, their checksum, and where each block the
// decoder flushed ends (the last flush may be empty), so that writing it shows what
// decoding it would.
struct DecodedRecord {
  std::span<const std::uint8_t> bytes;
  std::span<const std::uint32_t> block_ends;
  std::uint32_t checksum = 0;
};

// Only a coded record of at most this many bytes is decoded ahead: memory stays bounded
// whatever the files' sizes, and a larger file is decoded in its turn.
inline constexpr std::uint32_t kDecodeAheadLimit = 1 << 20;

class DecodeAhead {
 public:
  // `records`: where each file record that may be unpacked begins, in archive order.
  // `caller_area`: the caller's own, with which it decodes a later record rather than
  // wait. Nothing is decoded ahead with a single core, or for a single record.
  DecodeAhead(const HostFile& archive, std::vector<std::int64_t> records, DecodeArea& caller_area);
  DecodeAhead(const DecodeAhead&) = delete;
  DecodeAhead& operator=(const DecodeAhead&) = delete;
  ~DecodeAhead();  // stops the helper; decoding under way is cut short

  // Whether records are decoded ahead at all.
  bool Active() const;

  // Record `index` decoded whole, or nullptr when it was not decoded ahead (too large,
  // stored, or anything at all wrong with it): the caller then unpacks it itself, which
  // also gives any error its message. The records before `index` are given up. What is
  // returned stays valid until the next call.
  const DecodedRecord* Take(std::size_t index);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace mekzo
