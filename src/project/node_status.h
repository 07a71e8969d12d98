// The page's Node.js status commands and the project readiness report.
// They answer records only; a failed check turns into false or an issue.
#pragma once

#include <chrono>
#include <string>

#include "common/json_util.h"
#include "project/node_locator.h"

namespace quillory::project {

// npx may go to the registry for tsx; on the command thread it must not
// hang for minutes when the network is slow or gone.
inline constexpr std::chrono::milliseconds kTsxProbeTimeout{15000};

inline constexpr const char* kNodeMissingIssue =
    "Node.js is not installed. Please install Node.js 18+ from https://nodejs.org";

ojson check_nodejs_installed(const NodeEnv& env = NodeEnv::current());
bool needs_nodejs_download(const NodeEnv& env = NodeEnv::current());
ojson get_nodejs_setup_status(const NodeEnv& env = NodeEnv::current(),
                              std::chrono::milliseconds tsx_timeout = kTsxProbeTimeout);
ojson check_project_prerequisites(const std::string& path, const NodeEnv& env = NodeEnv::current(),
                                  std::chrono::milliseconds tsx_timeout = kTsxProbeTimeout);

}  // namespace quillory::project
