// Memory given ahead of its first use.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "host/host.h"

namespace mekzo {

void PopulatePages(void* start, std::size_t length) {
#ifdef MADV_POPULATE_WRITE
  // Whole pages only: a page at either end may hold other data.
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto from = (reinterpret_cast<std::uintptr_t>(start) + page - 1) & ~(page - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(start) + length) & ~(page - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);  // a refusal changes nothing
#else
  (void)start;
  (void)length;
#endif
}

}  // namespace mekzo
