// The unpacker's output range: the 8192 bytes written last, followed directly by the
// output block of 4096 bytes. A flush hands the block to the sink and moves the history
// up behind it, so a match's source is always one run of bytes in this range.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

namespace mekzo {

struct OutputWindow {
  static constexpr unsigned kHistory = 8192;
  static constexpr unsigned kBlock = 4096;
  static constexpr unsigned kSlack = 16;  // word copies may write a few bytes past their end
  alignas(64) std::array<std::uint8_t, kHistory + kBlock + kSlack> bytes;
  unsigned fill = 0;  // bytes in the output block
};

inline std::uint8_t* OutputBlock(OutputWindow& w) { return w.bytes.data() + OutputWindow::kHistory; }

// An empty block and a history of zeros.
inline void ResetOutputWindow(OutputWindow& w) {
  std::memset(w.bytes.data(), 0, OutputWindow::kHistory);
  w.fill = 0;
}

// A sink takes every flushed block: bool Write(std::span<const std::uint8_t>), false when
// the output cannot be written. Every flush is one call, an empty one included.
template <class Sink>
bool FlushOutput(OutputWindow& w, Sink& sink) {
  const unsigned n = w.fill;
  if (!sink.Write(std::span<const std::uint8_t>(OutputBlock(w), n))) return false;
  std::memmove(w.bytes.data(), w.bytes.data() + n, OutputWindow::kHistory);
  w.fill = 0;
  return true;
}

}  // namespace mekzo
