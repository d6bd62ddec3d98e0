// The unpacker's own errors and their messages; each abandons the current file only.
#pragma once

#include "unpack/decode_status.h"

namespace mekzo {

enum UnpackError {
  kCannotWrite = 0,
  kCannotCreate = 2,
  kCannotClose = 3,
  kEndOfFile = 4,
  kBadArchive = 6,
  kCannotRename = 7,
  kBadSignature = 8,
  kBadVersion = 9,
  kUnknownMethod = 10,
};

inline const char* MessageOf(UnpackError error) {
  switch (error) {
    case kCannotWrite: return "Can not write to disk";
    case kCannotCreate: return "Can not create file";
    case kCannotClose: return "Can not close file";
    case kEndOfFile: return "Eof occured: can not read";
    case kBadArchive: return "Can not unpack: bad archive";
    case kCannotRename: return "Can not rename";
    case kBadSignature: return "Bad signature: it is not an archive";
    case kBadVersion: return "Can not unpack by this version";
    case kUnknownMethod: return "UnKnown packing method: may be bad archive";
  }
  return "";
}

inline UnpackError ErrorOf(DecodeStatus status) {
  switch (status) {
    case DecodeStatus::kWriteFailed: return kCannotWrite;
    case DecodeStatus::kEndOfData: return kEndOfFile;
    default: return kBadArchive;
  }
}

// The text that a checksum that does not match shows; the file is still whole in length.
inline constexpr const char* kChecksumFailed = "File failed CRC-32 check !";

}  // namespace mekzo
