/*
 * Finds a working Node.js by running candidates with --version. The system search builds a PATH
 * from known install folders plus the inherited one and lets the lookup pick; the cache search
 * walks the installation folders and runs each node by its full path. find_node joins the two,
 * system first. The shared state is the NodeEnv passed in, which supplies the variables, the fixed
 * folders and the home folder. The cached_ path functions only look for files and run nothing.
 */
#include "project/node_locator.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "common/text.h"
#include "mcp/search_path.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace quillory::project {

namespace fs = std::filesystem;

namespace {

// stat follows symbolic links, so a dangling link counts as absent.
bool exists(const std::string& p) {
  struct stat st {};
  return !p.empty() && ::stat(p.c_str(), &st) == 0;
}

bool is_dir(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Entry names of a folder in the order the file system gives them; nothing
// when it cannot be listed.
std::optional<std::vector<std::string>> list_dir(const std::string& dir) {
  // The error_code forms keep the walk from throwing. A failure partway through ends it and keeps
  // the names already read.
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    names.push_back(it->path().filename().string());
  }
  return names;
}

std::string trim(std::string_view s) { return std::string(trim_ascii(s)); }

void log_line(const std::string& text) {
  std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

Result<Captured> probe(const std::string& program, const std::vector<std::string>& env_vars) {
  SpawnOptions o;
  o.program = program;
  o.args = {"--version"};
  o.env = env_vars;
  o.in = Stdio::Null;
  return run_capture(o);
}

// Installation folders of the cache, folders only, in listing order. Hidden
// ones are a download still being unpacked (or what a killed one left).
std::vector<std::string> cache_installations(const NodeEnv& env) {
  auto dir = node_cache_dir(env);
  if (!dir.ok()) return {};
  auto entries = list_dir(dir.value());
  // A cache folder that is missing or cannot be listed means no installations rather than an
  // error.
  if (!entries) return {};
  std::vector<std::string> out;
  for (const auto& e : *entries) {
    if (!e.empty() && e[0] == '.') continue;
    std::string p = (fs::path(dir.value()) / e).string();
    if (is_dir(p)) out.push_back(p);
  }
  return out;
}

}  // namespace

NodeEnv NodeEnv::current() {
  NodeEnv e;
  for (char** p = environ; p && *p; ++p) e.vars.emplace_back(*p);
  // getpwuid returns storage that a later call may overwrite, so the folder is copied into the
  // string at once.
  if (struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) e.passwd_home = pw->pw_dir;
  return e;
}

// Searches from the back so that the last entry wins: "A=1", "A=2" gives "2". The '=' in the
// prefix keeps PATH from matching PATHEXT. If the last entry is not valid UTF-8 the answer is
// nothing; an earlier entry is not tried.
std::optional<std::string> NodeEnv::get(const std::string& key) const {
  std::string prefix = key + "=";
  for (auto it = vars.rbegin(); it != vars.rend(); ++it) {
    if (it->compare(0, prefix.size(), prefix) == 0) {
      std::string value = it->substr(prefix.size());
      if (!is_valid_utf8(value)) return std::nullopt;
      return value;
    }
  }
  return std::nullopt;
}

std::vector<std::string> NodeEnv::with_path(const std::string& path_value) const {
  std::vector<std::string> out;
  out.reserve(vars.size() + 1);
  // Every old PATH entry is dropped, not just the last, so the child gets exactly one.
  for (const auto& v : vars)
    if (v.compare(0, 5, "PATH=") != 0) out.push_back(v);
  out.push_back("PATH=" + path_value);
  return out;
}

ojson to_ojson(const NodejsStatus& s) {
  auto text = [](const std::optional<std::string>& t) { return t ? ojson(*t) : ojson(nullptr); };
  ojson o = ojson::object();
  o["installed"] = s.installed;
  o["bundled"] = s.bundled;
  o["version"] = text(s.version);
  o["npm_version"] = text(s.npm_version);
  o["path"] = text(s.path);
  return o;
}

Result<std::string> node_cache_dir(const NodeEnv& env) {
  std::optional<std::string> home;
  // The raw value: a home folder need not be valid UTF-8.
  std::string prefix = "HOME=";
  for (auto it = env.vars.rbegin(); it != env.vars.rend(); ++it) {
    if (it->compare(0, prefix.size(), prefix) == 0) {
      home = it->substr(prefix.size());
      break;
    }
  }
  // An empty HOME counts as unset here, unlike in get.
  if (!home || home->empty()) home = env.passwd_home;
  if (!home || home->empty()) return Result<std::string>::err("Could not determine cache directory");
  return (fs::path(*home) / ".local" / "share" / "quillory" / "node").string();
}

// The order decides which Node.js is found, since a PATH lookup takes the first folder holding the
// program. A folder named by a variable goes just before the tool's usual one. Duplicates stay:
// VOLTA_HOME set to its usual place lists the same folder twice, which does not change what is
// found.
std::vector<std::string> linux_node_paths(const NodeEnv& env) {
  // Without a usable HOME this is empty and the entries below turn into paths such as
  // "/.volta/bin"; the filter at the end drops those that do not exist.
  std::string home = env.get("HOME").value_or("");
  std::vector<std::string> c;
  for (const auto& d : env.system_dirs) c.push_back(d);
  if (auto nvm = mcp::newest_nvm_bin(home)) c.push_back(*nvm);
  if (auto v = env.get("FNM_MULTISHELL_PATH")) c.push_back(*v);
  c.push_back(home + "/.local/share/fnm");
  for (auto& bin : mcp::fnm_version_bins(home)) c.push_back(std::move(bin));
  if (auto v = env.get("VOLTA_HOME")) c.push_back(*v + "/bin");
  c.push_back(home + "/.volta/bin");
  c.push_back(home + "/.npm-global/bin");
  c.push_back(home + "/.local/bin");
  c.push_back(env.snap_dir);
  c.push_back(env.linuxbrew_dir);
  c.push_back(home + "/.linuxbrew/bin");
  if (auto v = env.get("N_PREFIX")) c.push_back(*v + "/bin");
  c.push_back(home + "/n/bin");
  if (auto v = env.get("ASDF_DATA_DIR")) c.push_back(*v + "/shims");
  c.push_back(home + "/.asdf/shims");
  if (auto v = env.get("PNPM_HOME")) c.push_back(*v);
  c.push_back(home + "/.local/share/pnpm");
  c.push_back(home + "/.yarn/bin");
  c.push_back(home + "/.config/yarn/global/node_modules/.bin");
  std::erase_if(c, [](const std::string& p) { return !exists(p); });
  return c;
}

std::string format_path_list(const std::vector<std::string>& paths) {
  std::string out = "[";
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    for (char ch : paths[i]) {
      if (ch == '"' || ch == '\\') out += '\\';
      out += ch;
    }
    out += '"';
  }
  return out + "]";
}

std::string extended_search_path(const NodeEnv& env) {
  std::string out;
  for (const auto& p : linux_node_paths(env)) out += p + ":";
  return out + env.get("PATH").value_or("");
}

std::optional<std::string> version_from_output(const Result<Captured>& run) {
  if (!run.ok() || run.value().status != 0) return std::nullopt;
  // A run with status 0 and no output gives an empty text, not nothing, so it still counts as
  // found.
  return trim(lossy_utf8(run.value().out));
}

NodejsStatus check_system_node(const NodeEnv& env) {
  std::vector<std::string> candidates = linux_node_paths(env);
  log_line("[NodeCheck] Linux Node.js paths found: " + format_path_list(candidates));
  std::string path_value;
  for (const auto& p : candidates) path_value += p + ":";
  path_value += env.get("PATH").value_or("");
  log_line("[NodeCheck] Enhanced PATH for Node.js check: " + path_value);

  std::vector<std::string> child_env = env.with_path(path_value);
  auto version = version_from_output(probe("node", child_env));
  if (!version) {
    log_line("[NodeCheck] Node.js not found");
    return {};
  }
  log_line("[NodeCheck] Found Node.js version: " + *version);

  NodejsStatus s;
  s.installed = true;
  s.version = version;
  // This is the bare program name, not a file path, because the PATH lookup did the finding. For a
  // cached installation the same field holds a folder.
  s.path = "node";
  auto npm = probe("npm", child_env);
  // Trouble with npm leaves npm_version unset but does not undo the Node.js result.
  if (npm.ok()) {
    if (npm.value().status != 0) {
      log_line("[NodeCheck] npm check failed");
    } else {
      s.npm_version = version_from_output(npm);
      // The dereference relies on the status test above: a run that ended with 0 always gives a
      // version text.
      log_line("[NodeCheck] Found npm version: " + *s.npm_version);
    }
  }
  return s;
}

// An installation whose node is missing or does not run is skipped and the next one tried. Folders
// come in listing order, so among several working ones the first listed wins, not the newest.
std::optional<NodejsStatus> check_cached_node(const NodeEnv& env) {
  for (const auto& dir : cache_installations(env)) {
    std::string bin = dir + "/bin";
    std::string node = bin + "/node";
    if (!exists(node)) continue;
    auto version = version_from_output(probe(node, env.vars));
    if (!version) continue;
    NodejsStatus s;
    s.installed = true;
    s.bundled = true;
    s.version = version;
    // npm is a node script: it can only start with this node on its PATH.
    std::string npm = bin + "/npm";
    if (exists(npm)) s.npm_version = version_from_output(probe(npm, cached_tool_env(env, bin)));
    // The installation folder, not its bin folder; get_nodejs_setup_status appends "/bin" to it.
    // Bytes that are not UTF-8 are replaced, as the value ends up in JSON.
    s.path = lossy_utf8(dir);
    return s;
  }
  return std::nullopt;
}

NodejsStatus find_node(const NodeEnv& env) {
  // The cache is probed only when the system has no working Node.js, so a system copy wins
  // whatever its version.
  NodejsStatus system = check_system_node(env);
  if (system.installed) return system;
  if (auto cached = check_cached_node(env)) return *cached;
  return {};
}

// Only tests that the files exist, so it can name an installation that check_cached_node skips
// because its node does not run. The npx path is built without a test.
std::optional<CachedNodePaths> cached_node_paths(const NodeEnv& env) {
  for (const auto& dir : cache_installations(env)) {
    std::string bin = dir + "/bin";
    if (exists(bin + "/node") && exists(bin + "/npm"))
      return CachedNodePaths{bin + "/node", bin + "/npm", bin + "/npx"};
  }
  return std::nullopt;
}

// Asks for node alone, so it may pick an earlier folder than cached_node_paths when that one has
// no npm.
std::optional<std::string> cached_node_bin_dir(const NodeEnv& env) {
  for (const auto& dir : cache_installations(env)) {
    std::string bin = dir + "/bin";
    if (exists(bin + "/node")) return bin;
  }
  return std::nullopt;
}

std::vector<std::string> cached_tool_env(const NodeEnv& env, const std::string& bin_dir) {
  return env.with_path(bin_dir + ":" + env.get("PATH").value_or(""));
}

}  // namespace quillory::project
