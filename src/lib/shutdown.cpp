#include "lib/shutdown.h"

namespace quillory::lib {

void cleanup_on_window_close(shell::WindowEvent) {}

}  // namespace quillory::lib
