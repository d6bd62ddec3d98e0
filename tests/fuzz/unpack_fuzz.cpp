// Fuzz target for the record decoder. The input is one file record as it stands in an
// archive: the 24-byte header, the name and extra text, then the data. The data is
// decoded with the fast core, handed to it in pieces of a size taken from the input, and
// with the plain reference decoder; the two must agree on every byte, every flush and
// the result. Whatever the input, neither may crash, hang or grow without bound.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "format/file_record.h"
#include "unpack_harness.h"
#include "reference_decoder.h"

namespace {

// Large sizes only make the fuzzer slow; the decoder's bounds do not depend on them.
constexpr std::uint32_t kMaxSize = 1u << 20;

[[noreturn]] void Disagree(const char* what) {
  std::fprintf(stderr, "fast and reference decoders disagree: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mekzo;
  if (size < kFileRecordHeaderSize) return 0;
  const FileRecord header =
      DecodeFileRecord(std::span<const std::uint8_t, kFileRecordHeaderSize>(data, kFileRecordHeaderSize));
  const std::size_t skip = kFileRecordHeaderSize + header.name_length + header.extra_length;
  if (skip > size) return 0;
  const std::span<const std::uint8_t> packed(data + skip, size - skip);
  const std::uint32_t initial = std::min(static_cast<std::uint32_t>(header.initial_size), kMaxSize);
  // The time stamp's low bits choose how the data is handed out.
  const std::size_t piece = header.file_time % 67;

  static test::Decoding decoding;
  if (header.method == kMethodStored) {
    test::PieceSource source{packed, piece};
    test::KeepSink sink;
    ResetOutputWindow(*decoding.window);
    const DecodeStatus status = CopyStored(source, sink, *decoding.window, initial);
    const bool whole = packed.size() >= initial;
    if ((status == DecodeStatus::kOk) != whole) Disagree("stored status");
    return 0;
  }

  // And one more bit whether literals pair.
  const std::uint32_t pair_from = (header.file_time / 67) % 2 == 0 ? test::kPairAlways : test::kPairNever;
  const test::DecodeResult fast = test::FastDecode(decoding, packed, initial, piece, pair_from);
  const test::DecodeResult ref = test::ReferenceDecode(packed, initial);
  if (fast.status != ref.status) Disagree("status");
  if (fast.flushes != ref.flushes) Disagree("flushes");
  if (fast.output != ref.output) Disagree("output");
  if (fast.status == DecodeStatus::kOk && fast.output.size() != initial) Disagree("size");
  return 0;
}
