// Which Node.js (with npm and npx) our children use: the system's, found
// through an extended search path, else our own cached installation under
// ~/.local/share/quillory/node. Stateless: every call reads the environment
// and the disk afresh and runs its probes again.
//
// Every function takes a NodeEnv so tests can give their own HOME,
// variables and "system" folders; NodeEnv::current() is the real machine.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json_util.h"
#include "common/process.h"
#include "common/result.h"

namespace quillory::project {

struct NodeEnv {
  // The environment our probes' children inherit, as "K=V" (the last entry wins).
  std::vector<std::string> vars;
  // Fixed folders at the front of the candidate list.
  std::vector<std::string> system_dirs{"/usr/local/bin", "/usr/bin", "/bin"};
  // The fixed snap and linuxbrew folders further down the list.
  std::string snap_dir = "/snap/bin";
  std::string linuxbrew_dir = "/home/linuxbrew/.linuxbrew/bin";
  // The password database's home folder, the cache folder's fallback for HOME.
  std::optional<std::string> passwd_home;

  static NodeEnv current();

  // The variable when set (an empty value counts) and valid UTF-8.
  std::optional<std::string> get(const std::string& key) const;
  // vars with PATH replaced (or added).
  std::vector<std::string> with_path(const std::string& path_value) const;
};

struct NodejsStatus {
  bool installed = false;
  bool bundled = false;
  std::optional<std::string> version;
  std::optional<std::string> npm_version;
  std::optional<std::string> path;
  bool operator==(const NodejsStatus&) const = default;
};

// {installed, bundled, version, npm_version, path}, absent texts as null.
ojson to_ojson(const NodejsStatus& s);

struct CachedNodePaths {
  std::string node, npm, npx;
};

// ~/.local/share/quillory/node, or "Could not determine cache directory".
Result<std::string> node_cache_dir(const NodeEnv& env = NodeEnv::current());

// Candidate folders that exist, in lookup order (system folders first).
std::vector<std::string> linux_node_paths(const NodeEnv& env = NodeEnv::current());

// ["a", "b"] with '"' and '\' escaped: how the candidates are logged.
std::string format_path_list(const std::vector<std::string>& paths);

// The candidates, then our own PATH (empty when unset), joined with ':'.
std::string extended_search_path(const NodeEnv& env = NodeEnv::current());

// The trimmed stdout of a run that started and ended with status 0.
std::optional<std::string> version_from_output(const Result<Captured>& run);

NodejsStatus check_system_node(const NodeEnv& env = NodeEnv::current());
std::optional<NodejsStatus> check_cached_node(const NodeEnv& env = NodeEnv::current());
NodejsStatus find_node(const NodeEnv& env = NodeEnv::current());

// First cached installation holding bin/node and bin/npm.
std::optional<CachedNodePaths> cached_node_paths(const NodeEnv& env = NodeEnv::current());
// "bin" folder of the first cached installation holding bin/node.
std::optional<std::string> cached_node_bin_dir(const NodeEnv& env = NodeEnv::current());

// The environment for running a cached tool: PATH = bin_dir ":" our PATH.
std::vector<std::string> cached_tool_env(const NodeEnv& env, const std::string& bin_dir);

}  // namespace quillory::project
