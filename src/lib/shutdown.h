#pragma once

#include "shell/shell.h"

namespace quillory::lib {

// The window-event handler: clean-up on the close request and again on destruction.
void cleanup_on_window_close(shell::WindowEvent event);

}  // namespace quillory::lib
