// "npm install" in a project folder, two ways: to completion with coarse
// "npm-install-progress" events (npm of the Node.js the lookup finds), or
// streaming every npm line as "cli-output" (plain npm of our PATH).
#pragma once

#include <string>

#include "common/app_handle.h"
#include "common/json_util.h"
#include "common/result.h"
#include "project/node_locator.h"

namespace quillory::project {

// "Dependencies installed successfully", or the error text.
Result<std::string> install_project_dependencies(const AppHandle& handle, const std::string& path,
                                                 const NodeEnv& env = NodeEnv::current());

// null, or the error text.
Result<ojson> install_project_dependencies_streaming(const AppHandle& handle, const std::string& project_path,
                                                     const NodeEnv& env = NodeEnv::current());

}  // namespace quillory::project
