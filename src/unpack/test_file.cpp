/*
 * Tests one archive record by checking its data against the checksum in its header, without
 * writing a file. The header checks come first, and the first that fails ends the test with its
 * message. The sum then comes either from data decoded ahead or from decoding here, and both paths
 * meet at one comparison.
 */
#include "unpack/test_file.h"

#include <string>

#include "base/text.h"
#include "pack/checksum.h"
#include "unpack/decode_area.h"
#include "unpack/decode_marched.h"
#include "unpack/record_head.h"
#include "unpack/record_source.h"
#include "unpack/unpack_error.h"

namespace mekzo {
namespace {

// Sums every flushed block and shows its spinner mark; the data goes nowhere.
struct ChecksumSink {
  Checksum32* checksum;
  Spinner* spinner;
  bool Write(std::span<const std::uint8_t> block) {
    AddToChecksum(*checksum, block);
    AdvanceSpinner(*spinner);
    // Nothing is stored, so this sink has no write failure to report.
    return true;
  }
};

bool Failed(const char* text) {
  ConsoleWrite(text);
  return false;
}

}  // namespace

bool TestFile(HostFile& archive, std::string_view shown_dir, Spinner& spinner, const DecodedRecord* decoded,
              bool* read_failed) {
  RecordHead head;
  if (!ReadRecordHead(archive, head)) {
    // Set only here and when decoding fails; other returns leave the caller's value as it was.
    if (read_failed != nullptr) *read_failed = head.read_failed;
    ConsoleWrite("\n" + PrintableText(shown_dir));
    return Failed(MessageOf(kEndOfFile));
  }
  const FileRecord& header = head.header;
  ConsoleWrite("\n" + PrintableText(std::string(shown_dir) + head.name) + "  ");
  if (!HasFileMagic(header)) return Failed(MessageOf(kBadSignature));
  if (header.version > kRecordVersion) return Failed(MessageOf(kBadVersion));
  // With other methods refused here, the choice below can take anything not marched as stored.
  if (header.method != kMethodStored && header.method != kMethodMarched) return Failed(MessageOf(kUnknownMethod));
  // Sizes stay below 2^31: a negative one is no size at all.
  if (header.initial_size < 0) return Failed(MessageOf(kBadArchive));

  std::uint32_t sum = 0;
  if (decoded != nullptr) {
    ShowMarks(spinner, decoded->block_ends, decoded->bytes.size());
    sum = decoded->checksum;
  } else {
    DecodeArea& d = CallerDecodeArea();
    PopulateForLargeFile(d, header.initial_size);
    RecordSource source{&archive, archive.Position(), DataLength(header), d.input};
    ResetOutputWindow(d.window);
    Checksum32 checksum;
    ChecksumSink sink{&checksum, &spinner};
    // Negative sizes were refused above; -1 would turn into 4294967295 here.
    const auto size = static_cast<std::uint32_t>(header.initial_size);
    const DecodeStatus status = header.method == kMethodMarched
                                    ? DecodeMarched(source, sink, d.tables, d.window, size)
                                    : CopyStored(source, sink, d.window, size);
    if (status != DecodeStatus::kOk) {
      if (read_failed != nullptr) *read_failed = source.read_failed;
      return Failed(MessageOf(ErrorOf(status)));
    }
    // Must precede FinishChecksum: bytes still in the window have not reached the sink, and the
    // sum would lack them.
    FlushOutput(d.window, sink);  // the last flush happens even when the block is empty
    sum = FinishChecksum(checksum);
  }
  if (sum != header.checksum) return Failed(kChecksumFailed);
  ConsoleWrite("OK");
  return true;
}

}  // namespace mekzo
