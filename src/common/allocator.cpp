#include "common/allocator.h"

#include <malloc.h>

#include <chrono>
#include <thread>

namespace quillory {

namespace {
constexpr size_t kKeptTop = 8 << 20;
// Eight heaps' worth of kept top. Memory handed back is faulted in again by
// the next large list (about a tenth of a second for 5,000 tools), so only a
// spare that has piled up over several of them is worth returning.
constexpr size_t kSpareLimit = 8 * kKeptTop;
constexpr auto kTrimAfter = std::chrono::milliseconds(500);
}  // namespace

void release_spare_heap() {
  if (mallinfo2().fordblks <= kSpareLimit) return;
  // The trim holds each heap's lock while it walks: let the reply that made
  // the spare reach the page first, rather than hold up the main thread's
  // allocations under it.
  std::this_thread::sleep_for(kTrimAfter);
  malloc_trim(kKeptTop);
}

void tune_allocator() {
  // Blocks below 4 MiB come from the heap, not fresh mappings; up to 8 MiB
  // free at the top of a heap stays for the next message.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, kKeptTop);
}

}  // namespace quillory
