// The environment check behind run_diagnostics: Node.js, npm, tsx through
// npx, and whether the npm registry answers. Never fails; every problem is a
// failed check.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "common/json_util.h"
#include "project/node_locator.h"

namespace quillory::project {

inline constexpr const char* kNpmRegistryUrl = "https://registry.npmjs.org";

struct DiagnosticsOptions {
  std::string registry_url = kNpmRegistryUrl;
  std::chrono::milliseconds network_timeout{30000};
  // npx may fetch tsx from the registry; it must not hang the command thread.
  std::chrono::milliseconds tsx_timeout{15000};
};

struct PrerequisiteCheck {
  std::string name;
  bool passed = false;
  std::string message;
  std::optional<std::string> details;
};
ojson to_ojson(const PrerequisiteCheck& c);

ojson run_diagnostics(const NodeEnv& env = NodeEnv::current(), const DiagnosticsOptions& opts = {});

}  // namespace quillory::project
