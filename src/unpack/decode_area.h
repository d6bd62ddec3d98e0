// What decoding one record needs besides its source and sink: the coding tables, the
// output window and a buffer for the record's data. Each thread that decodes has one,
// kept from file to file: nothing is allocated per file, and no file pays for fresh pages.
#pragma once

#include <array>
#include <cstdint>

#include "host/host.h"
#include "unpack/decode_tables.h"
#include "unpack/output_window.h"

namespace mekzo {

struct DecodeArea {
  static constexpr std::size_t kInputBlock = 65536;
  CodingTables tables;
  OutputWindow window;
  std::array<std::uint8_t, kInputBlock> input;
  bool populated = false;  // the window and the input buffer have all their pages
};

// A file that fills the window's room uses the window and the input buffer whole: one
// call to the system gives all their pages, quicker than a fault for each. Small files
// never pay for pages they would not touch.
inline void PopulateForLargeFile(DecodeArea& area, std::int64_t file_size) {
  if (area.populated || file_size < OutputWindow::kRoom) return;
  PopulatePages(&area.window, sizeof area.window);
  PopulatePages(&area.input, sizeof area.input);
  area.populated = true;
}

}  // namespace mekzo
