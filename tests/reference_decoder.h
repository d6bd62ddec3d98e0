// A decoder of the coded stream written as plainly as the format reads: a one-byte bit
// buffer fed byte by byte, the bit-by-bit walk of the DecodeTable for every symbol, table
// locations per context, copies one byte at a time, the output flushed exactly where the
// 4096-byte block fills. The fast decoder must agree with it on every input: the same
// bytes, the same flushes and the same result; every stream the packer writes must read
// back through it to the file it stands for.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "format/decode_table.h"
#include "unpack/decode_status.h"

namespace mekzo::test {

struct DecodeResult {
  DecodeStatus status = DecodeStatus::kOk;
  // Every flushed block, then the unflushed rest when decoding succeeded (after a failure
  // that rest is never written anywhere).
  std::vector<std::uint8_t> output;
  std::vector<std::size_t> flushes;  // the size of every flush before the end
  std::size_t bytes_read = 0;         // of the coded data, to the byte of the last bit read
};

class ReferenceDecoder {
 public:
  ReferenceDecoder(std::span<const std::uint8_t> data, std::uint32_t size) : data_(data), size_(size) {}

  DecodeResult Run() {
    DecodeResult r;
    r.status = Decode(r);
    r.bytes_read = pos_;
    if (r.status == DecodeStatus::kOk) r.output.insert(r.output.end(), block_.begin(), block_.begin() + fill_);
    return r;
  }

 private:
  struct Failure {
    DecodeStatus status;
  };

  std::uint8_t NextByte() {
    if (pos_ >= data_.size()) throw Failure{DecodeStatus::kEndOfData};
    return data_[pos_++];
  }

  unsigned Bit() {
    if (bits_left_ == 0) {
      bit_buffer_ = NextByte();
      bits_left_ = 8;
    }
    --bits_left_;
    return (bit_buffer_ >> bits_left_) & 1;
  }

  unsigned ReadBits(unsigned n) {
    unsigned v = 0;
    for (unsigned i = 0; i < n; ++i) v = v * 2 + Bit();
    return v;
  }

  static void Bad() { throw Failure{DecodeStatus::kBadArchive}; }

  // Returns the index of the table in tables_.
  int Build(const std::array<std::uint8_t, 256>& lengths) {
    std::uint64_t kraft = 0;
    for (auto l : lengths)
      if (l) kraft += std::uint64_t{1} << (31 - l);
    if (kraft > (std::uint64_t{1} << 31)) Bad();
    DecodeTableBuffer table{};
    const std::size_t n = BuildDecodeTable(lengths, table);
    if (n == 0) Bad();
    tables_.emplace_back(table.begin(), table.begin() + n);
    return static_cast<int>(tables_.size() - 1);
  }

  unsigned DecodeWithTable(int index) {
    const std::vector<std::uint8_t>& t = tables_[index];
    std::uint64_t value = 0, available = 1;
    std::size_t at = 0;
    for (;;) {
      const unsigned n = t[at];
      if (value + n >= available) return t[at + 1 + (value + n - available)];
      at += 1 + n;
      if (at >= t.size()) Bad();
      value = value * 2 + Bit();
      available = 2 * (available - n);
    }
  }

  unsigned DecodeSymbol(unsigned context) {
    return location_[context] < 0 ? ReadBits(8) : DecodeWithTable(location_[context]);
  }

  void ReadCodingTables() {
    std::array<std::uint8_t, 256> lengths{};
    const bool all_raw = ReadBits(1);
    if (all_raw) {
      classes_.fill(1);
    } else {
      for (int v = 0; v < 4; ++v) lengths[v] = static_cast<std::uint8_t>(ReadBits(3));
      const int class_code = Build(lengths);
      for (auto& c : classes_) c = static_cast<std::uint8_t>(DecodeWithTable(class_code));
      if (classes_[258] == 0) Bad();
    }
    if (ReadBits(1) == 0) Bad();
    escapes_.fill(static_cast<std::uint8_t>(ReadBits(8)));
    while (ReadBits(1)) {
      const unsigned symbol = ReadBits(8);
      escapes_[ReadBits(8)] = static_cast<std::uint8_t>(symbol);
    }
    int length_alphabet = -1;
    if (!all_raw) {
      lengths.fill(0);
      const unsigned n = ReadBits(5);
      for (unsigned v = 0; v <= n; ++v) lengths[v] = static_cast<std::uint8_t>(ReadBits(4));
      length_alphabet = Build(lengths);
    }
    for (unsigned c = 0; c < 259; ++c) {
      if (classes_[c] == 3) {
        for (unsigned s = 0; s < 256; ++s) {
          const bool skip = (c < 256 || c == 258) && classes_[s] == 2;
          lengths[s] = skip ? 0 : static_cast<std::uint8_t>(DecodeWithTable(length_alphabet));
        }
        location_[c] = Build(lengths);
      } else {
        location_[c] = -1;
      }
    }
    for (unsigned c = 0; c < 258; ++c)
      if (classes_[c] == 0) location_[c] = location_[258];
  }

  void Flush(DecodeResult& r) {
    r.output.insert(r.output.end(), block_.begin(), block_.begin() + fill_);
    r.flushes.push_back(fill_);
    fill_ = 0;
  }

  void PutByte(DecodeResult& r, std::uint8_t b) {
    if (fill_ == 4096) Flush(r);
    block_[fill_++] = b;
    all_.push_back(b);
    --remaining_;
  }


  DecodeStatus Decode(DecodeResult& r) {
    try {
      if (size_ == 0) Bad();
      ReadCodingTables();
      const unsigned bias = ReadBits(3) + 1;
      remaining_ = size_;
      unsigned context = ReadBits(8);
      PutByte(r, static_cast<std::uint8_t>(context));
      while (remaining_ != 0) {
        const unsigned s = DecodeSymbol(context);
        if (s == escapes_[context]) {
          const unsigned t = DecodeSymbol(256);
          if (t != 0) {
            const unsigned lo = DecodeSymbol(257);
            const unsigned hi = DecodeSymbol(256);
            const unsigned length = t + bias, distance = hi * 256 + lo;
            if (fill_ + length > 4096) Flush(r);
            if (length > remaining_) Bad();
            if (distance == 0 || distance > size_ - remaining_ || distance > 8192 + fill_) Bad();
            for (unsigned i = 0; i < length; ++i) {
              const std::uint8_t b = all_[all_.size() - distance];
              block_[fill_++] = b;
              all_.push_back(b);
            }
            remaining_ -= length;
            context = block_[fill_ - 1];
            continue;
          }
        }
        PutByte(r, static_cast<std::uint8_t>(s));
        context = s;
      }
      return DecodeStatus::kOk;
    } catch (const Failure& f) {
      return f.status;
    }
  }

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  std::uint32_t size_;
  std::uint32_t remaining_ = 0;
  unsigned bits_left_ = 0;
  unsigned bit_buffer_ = 0;
  std::array<std::uint8_t, 259> classes_{};
  std::array<std::uint8_t, 256> escapes_{};
  std::array<int, 259> location_{};
  std::vector<std::vector<std::uint8_t>> tables_;
  std::vector<std::uint8_t> all_;  // everything produced so far
  std::array<std::uint8_t, 4096> block_{};
  unsigned fill_ = 0;
};

inline DecodeResult ReferenceDecode(std::span<const std::uint8_t> data, std::uint32_t size) {
  return ReferenceDecoder(data, size).Run();
}

}  // namespace mekzo::test
