// Makes an archive of the files named on the command line, one file record each, as the
// packer writes them: coded when that is shorter, stored otherwise. Usage:
//   make_archive ARCHIVE FILE...
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/file_record.h"
#include "base/text.h"
#include "pack/checksum.h"
#include "unpack_real_packer.h"

int main(int argc, char** argv) {
  using namespace mekzo;
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_archive ARCHIVE FILE...\n");
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    // A DOS name for the record: the host name's first characters, upper-cased.
    std::string stem = std::filesystem::path(argv[i]).stem().string();
    std::string ext = std::filesystem::path(argv[i]).extension().string();
    std::string name = UpperCasedAscii(stem.substr(0, 8) + ext.substr(0, 4));
    for (char& c : name)
      if (c == '-' || c == ' ') c = '_';
    FileRecord r;
    r.initial_size = static_cast<std::int32_t>(data.size());
    r.checksum = ChecksumOf(data);
    r.name_length = static_cast<std::uint8_t>(name.size());
    std::vector<std::uint8_t> body = data;
    r.method = kMethodStored;
    if (data.size() >= 10) {
      const test::PackerStream packed = test::PackWithPackerCore(data);
      if (packed.ok && packed.bytes.size() < data.size()) {
        body = packed.bytes;
        r.method = kMethodMarched;
      }
    }
    r.record_length = static_cast<std::int32_t>(kFileRecordHeaderSize + name.size() + body.size());
    const auto header = EncodeFileRecord(r);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    out.write(name.data(), static_cast<std::streamsize>(name.size()));
    out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
    std::printf("%-14s %9zu -> %9zu %s\n", name.c_str(), data.size(), body.size(),
                r.method == kMethodMarched ? "coded" : "stored");
  }
  return out ? 0 : 1;
}
