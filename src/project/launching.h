// Starting a terminal emulator or an IDE on a project folder. Fire and
// forget: the child is reaped in the background and never watched.
#pragma once

#include <string>

#include "common/result.h"
#include "project/node_locator.h"

namespace quillory::project {

// The emulators in the order they are tried.
const std::vector<std::string>& terminal_emulators();

Result<void> open_in_terminal(const std::string& path, const NodeEnv& env = NodeEnv::current());
Result<void> open_in_ide(const std::string& ide, const std::string& project_path,
                         const NodeEnv& env = NodeEnv::current());

}  // namespace quillory::project
