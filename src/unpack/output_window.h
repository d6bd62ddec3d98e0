// The unpacker's output range: at least the 8192 bytes written last, followed directly
// by the output block of 4096 bytes. A flush hands the block to the sink; the next block
// begins right behind it, and only when the room ahead runs short do the last 8192 bytes
// move down to the start. So a match's source is always one run of bytes in this range,
// and the history moves once per 2 MiB instead of once per block. The room is that large
// so that a sink may write a large file a mebibyte at a time from it; a small file only
// touches the pages it fills.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

namespace mekzo {

struct OutputWindow {
  static constexpr unsigned kHistory = 8192;
  static constexpr unsigned kBlock = 4096;
  static constexpr unsigned kRoom = 2 * 1048576 + 32768;  // for blocks before the history moves down
  static constexpr unsigned kSlack = 32;    // word copies may write a few bytes past their end
  alignas(64) std::array<std::uint8_t, kHistory + kRoom + kSlack> bytes;
  unsigned block = kHistory;  // where the output block begins
  unsigned fill = 0;          // bytes in the output block
};

inline std::uint8_t* OutputBlock(OutputWindow& w) { return w.bytes.data() + w.block; }

// An empty block. The history before it is left as it is: no match of a file reaches
// back before the file's first byte, so nothing there is ever read.
inline void ResetOutputWindow(OutputWindow& w) {
  w.block = OutputWindow::kHistory;
  w.fill = 0;
}

// A sink takes every flushed block: bool Write(std::span<const std::uint8_t>), false when
// the output cannot be written. Every flush is one call, an empty one included. Within
// one file the output fills the room over and over, so a flushed block stays where it
// is, and may be written from there, until the output has gone kRoom - kBlock - kSlack
// bytes further: the room's last block may be left unused before the history moves.
template <class Sink>
bool FlushOutput(OutputWindow& w, Sink& sink) {
  if (!sink.Write(std::span<const std::uint8_t>(OutputBlock(w), w.fill))) return false;
  w.block += w.fill;
  w.fill = 0;
  if (w.block + OutputWindow::kBlock > OutputWindow::kHistory + OutputWindow::kRoom) {
    std::memmove(w.bytes.data(), w.bytes.data() + w.block - OutputWindow::kHistory, OutputWindow::kHistory);
    w.block = OutputWindow::kHistory;
  }
  return true;
}

}  // namespace mekzo
