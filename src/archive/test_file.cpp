#include "archive/test_file.h"

#include <optional>
#include <string>

#include "base/text.h"
#include "format/checksum.h"
#include "unpack/decode_record.h"
#include "unpack/record_head.h"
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
    return true;
  }
};

bool Failed(const char* text) {
  ConsoleWrite(text);
  return false;
}

}  // namespace

bool TestFile(HostFile& archive, std::string_view shown_dir, Spinner& spinner, Extractor& extractor,
              const DecodedRecord* decoded, bool* read_failed) {
  RecordHead head;
  if (!ReadRecordHead(archive, head)) {
    if (read_failed != nullptr) *read_failed = head.read_failed;
    ConsoleWrite("\n" + PrintableText(shown_dir));
    return Failed(MessageOf(kEndOfFile));
  }
  const FileRecord& header = head.header;
  ConsoleWrite("\n" + PrintableText(std::string(shown_dir) + head.name) + "  ");
  if (const std::optional<UnpackError> fault = HeaderFault(header)) return Failed(MessageOf(*fault));

  std::uint32_t sum = 0;
  if (decoded != nullptr) {
    ShowMarks(spinner, decoded->block_ends, decoded->bytes.size());
    sum = decoded->checksum;
  } else {
    Checksum32 checksum;
    ChecksumSink sink{&checksum, &spinner};
    bool unreadable = false;
    const DecodeStatus status =
        DecodeRecordData(archive, archive.Position(), header, extractor.CallerArea(), sink, unreadable);
    if (status != DecodeStatus::kOk) {
      if (read_failed != nullptr) *read_failed = unreadable;
      return Failed(MessageOf(ErrorOf(status)));
    }
    sum = FinishChecksum(checksum);
  }
  if (sum != header.checksum) return Failed(kChecksumFailed);
  ConsoleWrite("OK");
  return true;
}

}  // namespace mekzo
