/*
 * One atomic code passes from whichever thread fails to whoever asks; a later failure overwrites
 * an earlier one.
 */
#include "host/failure.h"

#include <atomic>
#include <cstring>

namespace mekzo::host_detail {
namespace {

std::atomic<int> latest{0};

}  // namespace

// Zero stands for nothing noted, so an error of 0 becomes EIO and still yields a text.
void NoteFailure(int error) { latest.store(error == 0 ? EIO : error); }

std::string TakeFailure() {
  // Reading and clearing in one step loses no failure noted meanwhile by another thread.
  const int error = latest.exchange(0);
  switch (error) {
    case 0: return {};
    case kNotRegularFile: return "Not a regular file";
    case kReadOnlyFile: return "The file is read-only";
    case kNoHostPath: return "No such path on this host";
    default: return std::strerror(error);
  }
}

}  // namespace mekzo::host_detail
