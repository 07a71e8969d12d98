#include "common/allocator.h"

#include <malloc.h>

namespace quillory {

namespace {
constexpr size_t kKeptTop = 8 << 20;
// Four heaps' worth of kept top: what the exchanges of a few threads reuse.
constexpr size_t kSpareLimit = 4 * kKeptTop;
}  // namespace

void release_spare_heap() {
  struct mallinfo2 info = mallinfo2();
  if (info.fordblks > kSpareLimit) malloc_trim(kKeptTop);
}

void tune_allocator() {
  // Blocks below 4 MiB come from the heap, not fresh mappings; up to 8 MiB
  // free at the top of a heap stays for the next message.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, kKeptTop);
}

}  // namespace quillory
