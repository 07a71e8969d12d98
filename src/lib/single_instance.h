#pragma once

#include "shell/config.h"

namespace quillory::lib {

// True when this launch is to run as the instance; false when it handed its
// arguments to a running one and must exit.
bool single_instance_check(const shell::AppConfig& config);

}  // namespace quillory::lib
