// The bit writer of the coded stream and the archive output buffer behind it. Fields go
// out most significant bit first; bytes reach the sink in blocks of 4096, the last one
// shorter, so that every block is one "." on the console.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace mekzo {

inline constexpr std::size_t kArchiveBlock = 4096;

// Sink: bool Write(std::span<const std::uint8_t>), called once per block.
template <class Sink>
class BitWriter {
 public:
  explicit BitWriter(Sink& sink) : sink_(sink) {}

  // Appends the n-bit field v (n <= 32, v < 2^n). Fields longer than 8 bits carry their
  // value in the low 8 bits, the bits above being 0.
  void WriteBits(std::uint32_t v, unsigned n) {
    acc_ = acc_ << n | v;
    bits_ += n;
    if (bits_ >= 32) {
      bits_ -= 32;
      const std::uint32_t word = static_cast<std::uint32_t>(acc_ >> bits_);
      std::uint8_t* at = buffer_.data() + used_;
      at[0] = static_cast<std::uint8_t>(word >> 24);
      at[1] = static_cast<std::uint8_t>(word >> 16);
      at[2] = static_cast<std::uint8_t>(word >> 8);
      at[3] = static_cast<std::uint8_t>(word);
      used_ += 4;
      if (used_ >= kArchiveBlock) FlushBlock();
    }
  }

  // Bits written so far that do not fill a byte (0..7).
  unsigned PendingBits() const { return bits_ & 7; }
  std::uint64_t BytesCompleted() const { return flushed_ + used_ + bits_ / 8; }
  std::uint64_t BitsWritten() const { return 8 * (flushed_ + used_) + bits_; }

  // Completes the last byte with the leading bits of 00001000, then hands the rest of the
  // buffer to the sink. Returns false when some write of the sink failed.
  bool Finish() {
    while (bits_ >= 8) PutByte();
    if (bits_ != 0) {
      WriteBits(8, 8);
      while (bits_ >= 8) PutByte();
      bits_ = 0;  // the rest of the padding field is never written
    }
    if (used_ != 0) {
      if (!sink_.Write(std::span<const std::uint8_t>(buffer_.data(), used_))) failed_ = true;
      flushed_ += used_;
      used_ = 0;
    }
    return !failed_;
  }

  bool failed() const { return failed_; }

 private:
  void PutByte() {
    bits_ -= 8;
    buffer_[used_++] = static_cast<std::uint8_t>(acc_ >> bits_);
    if (used_ >= kArchiveBlock) FlushBlock();
  }

  void FlushBlock() {
    if (!sink_.Write(std::span<const std::uint8_t>(buffer_.data(), kArchiveBlock))) failed_ = true;
    flushed_ += kArchiveBlock;
    used_ -= kArchiveBlock;
    std::memcpy(buffer_.data(), buffer_.data() + kArchiveBlock, used_);
  }

  Sink& sink_;
  std::uint64_t acc_ = 0;  // the low bits_ bits are pending
  unsigned bits_ = 0;
  std::size_t used_ = 0;
  std::uint64_t flushed_ = 0;
  bool failed_ = false;
  std::array<std::uint8_t, kArchiveBlock + 8> buffer_{};
};

}  // namespace mekzo
