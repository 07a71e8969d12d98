#include "common/allocator.h"

#include <malloc.h>

namespace quillory {

void tune_allocator() {
  // Blocks below 4 MiB come from the heap, not fresh mappings; up to 8 MiB
  // free at the top of a heap stays for the next message.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
}

}  // namespace quillory
