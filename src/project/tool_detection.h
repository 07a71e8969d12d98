// Which developer tools the machine offers: Node.js, npm and npx from the
// Node.js lookup, Python 3 and uv by running them, the IDEs by file name in
// a few fixed folders (not through PATH).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/json_util.h"
#include "project/node_locator.h"

namespace quillory::project {

// The folders the IDEs are looked for in, before HOME + "/.local/bin".
struct ToolDirs {
  std::vector<std::string> fixed{"/usr/bin", "/usr/local/bin", "/snap/bin"};
};

struct ToolStatus {
  std::string name;
  bool installed = false;
  std::optional<std::string> version;
  std::optional<std::string> path;
  bool critical = false;
};
ojson to_ojson(const ToolStatus& t);

struct IdeEntry {
  const char* id;
  const char* tool_name;  // name in the system report
  const char* ide_name;   // name in the IDE list
  std::vector<std::string> file_names;
};
const std::vector<IdeEntry>& ide_table();

// A "--version" probe must not hold the command thread for ever.
inline constexpr std::chrono::milliseconds kVersionProbeTimeout{10000};

// First existing entry (links followed; folders count), every folder tried
// for one name before the next name.
std::optional<std::string> find_tool_path(const std::vector<std::string>& names,
                                          const NodeEnv& env = NodeEnv::current(), const ToolDirs& dirs = {});

ToolStatus probe_tool_version(const std::string& program, const NodeEnv& env = NodeEnv::current(),
                              std::chrono::milliseconds timeout = kVersionProbeTimeout);

ojson check_system_environment(const NodeEnv& env = NodeEnv::current(), const ToolDirs& dirs = {});
ojson detect_installed_ides(const NodeEnv& env = NodeEnv::current(), const ToolDirs& dirs = {});

}  // namespace quillory::project
