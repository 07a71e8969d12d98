// Start-up settings of the C allocator.
#pragma once

namespace quillory {

// Messages of up to a few MiB are built, copied and freed on every exchange;
// handing that memory back to the system and faulting it in again cost more
// than the exchange itself. Keeps it in the process (up to a bound) instead.
void tune_allocator();

}  // namespace quillory
