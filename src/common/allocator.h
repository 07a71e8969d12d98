// Start-up settings of the C allocator.
#pragma once

namespace quillory {

// Messages of up to a few MiB are built, copied and freed on every exchange;
// handing that memory back to the system and faulting it in again cost more
// than the exchange itself. Keeps it in the process (up to a bound) instead.
void tune_allocator();

// After a large message (a list of thousands of tools, say) the heaps keep
// far more free memory than the next message needs, spread over the arenas of
// the threads that handled it. Hands it back once the free total is past a
// bound well above what message-sized work reuses, after a short wait (call
// it from a thread that has nothing left to do); cheap to call otherwise.
void release_spare_heap();

}  // namespace quillory
