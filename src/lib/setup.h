#pragma once

#include "common/app_handle.h"

namespace quillory::lib {

// The setup step: main thread, once, when the loop runs and window "main" exists.
void setup_app(const AppHandle& app);

}  // namespace quillory::lib
