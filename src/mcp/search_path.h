// The search path stdio MCP servers start with, and the Node.js
// version-folder helpers shared with the Node.js checks and the widget
// servers. Inputs are passed in so tests can give a temporary HOME.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillory::mcp {

// Its file name when `entry` is a folder (symbolic links followed) whose
// name begins with "v"; invalid UTF-8 in the name is replaced.
std::optional<std::string> version_dir_name(const std::filesystem::path& entry);

// True when version folder name `a` sorts before `b`, newest first
// ("v20.11.0" before "v18.19.1" before "v9.0.0"). Use with a stable sort.
bool compare_node_versions(const std::string& a, const std::string& b);

// `home`/.nvm/versions/node/<newest>/bin when that folder exists. Only the
// newest version folder is considered.
std::optional<std::string> newest_nvm_bin(const std::string& home);

// `home`/.local/share/fnm/node-versions/<each>/installation/bin that exist,
// in directory-listing order.
std::vector<std::string> fnm_version_bins(const std::string& home);

// The bin folder of the first cached Node.js under
// `home_dir`/.local/share/quillory/node that holds bin/node.
std::optional<std::string> cached_node_bin(const std::string& home_dir);

struct SearchPathInputs {
  std::string home;                     // $HOME, empty when unset
  std::string home_dir;                 // $HOME, else the account database's
  std::optional<std::string> n_prefix;  // $N_PREFIX when set
  std::string path;                     // $PATH, empty when unset

  static SearchPathInputs from_environment();
};

// The extended search path of a stdio server. With `print` the diagnostic
// lines ("[MCP] Found nvm node at: …", "[MCP] Enhanced PATH: …") go to stdout.
std::string build_stdio_search_path(const SearchPathInputs& in, bool print = true);

// Same, from this process's environment.
std::string stdio_search_path();

}  // namespace quillory::mcp
