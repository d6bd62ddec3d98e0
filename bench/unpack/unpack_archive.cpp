// Extracts every file record of an archive into a directory with UnpackFile, as
// extraction does, one record after another. Usage: unpack_archive ARCHIVE OUTPUT_DIR
// (host paths; the output directory exists).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/file_record.h"
#include "host/host.h"
#include "unpack/unpack_file.h"

int main(int argc, char** argv) {
  using namespace mekzo;
  if (argc != 3) {
    std::fprintf(stderr, "usage: unpack_archive ARCHIVE OUTPUT_DIR\n");
    return 2;
  }
  HostState host;
  HostFile archive = OpenForReading(host, DosPathFromHost(argv[1]));
  if (!archive.IsOpen()) return 1;
  const std::string output_dir = DosPathFromHost(argv[2]);
  Spinner spinner;
  const std::int64_t size = archive.Size();
  int failed = 0;
  for (int pass = 0; pass < (std::getenv("PASSES") ? std::atoi(std::getenv("PASSES")) : 1); ++pass)
  for (std::int64_t at = 0; at + 24 <= size;) {
    std::array<std::uint8_t, kFileRecordHeaderSize> header{};
    if (!archive.Seek(at) || archive.ReadFull(header) != 24) return 1;
    const FileRecord record = DecodeFileRecord(header);
    if (record.record_length <= 0 || !archive.Seek(at)) return 1;
    const auto t0 = std::chrono::steady_clock::now();
    failed += UnpackFile(host, archive, output_dir, spinner) ? 0 : 1;
    if (std::getenv("TIMES")) std::fprintf(stderr, "%8.3f ms\n", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    at += record.record_length;
  }
  ConsoleWrite("\n");
  ConsoleFlush();
  return failed == 0 ? 0 : 1;
}
