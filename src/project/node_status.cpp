/*
 * Turns the locator's findings into JSON answers about the machine and about one project. The
 * setup status accepts a system or a cached Node.js and tries tsx with the matching npx. The
 * project check looks only at the system Node.js, then at node_modules, tsx and, where the project
 * uses OAuth, its .env file. It gathers all problems in one list instead of stopping at the first.
 */
#include "project/node_status.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace quillory::project {

namespace {

bool exists(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

bool is_dir(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> read_text(const std::string& p) {
  // On Linux a folder can be opened as a file stream, so it is refused before the open.
  if (is_dir(p)) return std::nullopt;
  std::ifstream f(p, std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream ss;
  // For an empty file this sets the fail bit on ss, not on f, so the result is an empty text
  // rather than nothing.
  ss << f.rdbuf();
  if (f.bad()) return std::nullopt;
  return lossy_utf8(ss.str());
}

bool contains(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

void log_line(const std::string& text) {
  std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// npx starts more processes; a timeout must reach all of them.
Result<Captured> run_tsx_probe(const std::string& npx, std::optional<std::vector<std::string>> env,
                               std::optional<std::string> cwd, std::chrono::milliseconds timeout) {
  SpawnOptions o;
  o.program = npx;
  o.args = {"tsx", "--version"};
  o.env = std::move(env);
  o.cwd = std::move(cwd);
  o.in = Stdio::Null;
  o.new_process_group = true;
  return run_capture(o, std::nullopt, timeout);
}

bool has_oauth(const std::string& p) {
  auto mentions_module = [](const std::optional<std::string>& t) {
    return t && (contains(*t, "OAuthModule") || contains(*t, "oauth-module"));
  };
  // The source files first; package.json only when neither names the module.
  if (mentions_module(read_text(p + "/src/index.ts")) || mentions_module(read_text(p + "/src/app.module.ts")))
    return true;
  auto pkg = read_text(p + "/package.json");
  // Both words must occur, but anywhere in the file: this is a text search, and package.json is
  // not parsed.
  return pkg && contains(*pkg, "ferrowyn") && contains(*pkg, "oauth");
}

bool env_defines(const std::string& text, const std::string& name) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const char* ws = " \t\n\r\f\v";
    // Trimming first lets an indented name match and an indented '#' still mark a comment. Blank
    // lines are skipped, so t[0] below exists.
    size_t b = line.find_first_not_of(ws);
    if (b == std::string::npos) continue;
    size_t e = line.find_last_not_of(ws);
    std::string t = line.substr(b, e - b + 1);
    if (t[0] == '#') continue;
    if (t.compare(0, name.size(), name) == 0 && t.find('=') != std::string::npos) return true;
  }
  return false;
}

}  // namespace

ojson check_nodejs_installed(const NodeEnv& env) { return to_ojson(find_node(env)); }

// A working cached copy is enough, so this is true only when neither the system nor the cache has
// a Node.js that runs.
bool needs_nodejs_download(const NodeEnv& env) { return !find_node(env).installed; }

ojson get_nodejs_setup_status(const NodeEnv& env, std::chrono::milliseconds tsx_timeout) {
  NodejsStatus s = find_node(env);
  ojson o = ojson::object();
  o["nodejs_available"] = s.installed;
  o["nodejs_source"] = !s.installed ? "none" : (s.bundled ? "cached" : "system");
  o["nodejs_version"] = s.installed && s.version ? ojson(*s.version) : ojson(nullptr);
  bool tsx = false;
  if (s.installed) {
    // Only a starting value, since a Result has to hold something; both branches replace it.
    Result<Captured> run = Result<Captured>::err("");
    if (s.bundled) {
      // The cached npx is a node script; it needs its own node on PATH.
      std::string bin = s.path.value_or("") + "/bin";
      // For a cached installation s.path is its folder, which is why npx can be named by its full
      // path here.
      run = run_tsx_probe(bin + "/npx", cached_tool_env(env, bin), std::nullopt, tsx_timeout);
    } else {
      run = run_tsx_probe("npx", env.vars, std::nullopt, tsx_timeout);
    }
    tsx = run.ok() && run.value().status == 0;
  }
  o["tsx_available"] = tsx;
  // The path is reported whether or not the folder exists yet; it is null only when no home folder
  // is known.
  auto cache = node_cache_dir(env);
  o["cache_path"] = cache.ok() ? ojson(lossy_utf8(cache.value())) : ojson(nullptr);
  return o;
}

ojson check_project_prerequisites(const std::string& p, const NodeEnv& env, std::chrono::milliseconds tsx_timeout) {
  std::vector<std::string> issues;
  NodejsStatus node = check_system_node(env);
  bool node_installed = node.installed;
  if (!node_installed) issues.emplace_back(kNodeMissingIssue);
  // The npm version is filled in only after node was found, so a missing Node.js adds two issues,
  // its own and this one.
  bool npm_installed = node.npm_version.has_value();
  if (!npm_installed) issues.emplace_back("npm is not available. Please ensure npm is installed with Node.js");
  bool deps = is_dir(p + "/node_modules");
  if (!deps) issues.emplace_back("Dependencies not installed. Run 'npm install' in the project directory");

  bool tsx = false;
  if (node_installed) {
    std::string local = p + "/node_modules/.bin/tsx";
    // A local tsx counts by being there and is not run, which avoids starting npx for projects
    // with their dependencies installed.
    if (exists(local)) {
      log_line("[Prerequisites] Found local tsx at: " + local);
      tsx = true;
    } else {
      std::vector<std::string> candidates = linux_node_paths(env);
      log_line("[Prerequisites] Linux Node.js paths: " + format_path_list(candidates));
      std::string path_value;
      for (const auto& c : candidates) path_value += c + ":";
      path_value += env.get("PATH").value_or("");
      // The project folder is the working directory, so npx looks for tsx from there.
      auto run = run_tsx_probe("npx", env.with_path(path_value), p, tsx_timeout);
      if (!run.ok()) {
        log_line("[Prerequisites] npx tsx command error: " + run.error());
      } else if (run.value().status != 0) {
        log_line("[Prerequisites] npx tsx check failed: " + lossy_utf8(run.value().err));
      } else {
        log_line("[Prerequisites] npx tsx check succeeded");
        tsx = true;
      }
    }
    // Inside the Node.js branch on purpose: without Node.js tsx_available is false, but no
    // separate tsx issue is added.
    if (!tsx) issues.emplace_back("tsx is not available. Run 'npm install' to install project dependencies");
  }

  bool oauth = has_oauth(p);
  // Starts as true so that a project without OAuth is not held back in all_met.
  bool oauth_env = true;
  std::vector<std::string> missing;
  if (oauth) {
    std::string env_file = p + "/.env";
    if (!exists(env_file)) {
      // When the whole file is absent the list of missing variables stays empty; the issue text
      // names them instead.
      oauth_env = false;
      issues.emplace_back(
          "OAuth is enabled but .env file is missing. Create a .env file with RESOURCE_URI and AUTH_SERVER_URL");
    } else {
      // A .env that exists but cannot be read is treated as empty, so both variables are reported
      // missing.
      std::string text = read_text(env_file).value_or("");
      static const std::pair<const char*, const char*> kVars[] = {
          {"RESOURCE_URI", "OAuth resource URI"}, {"AUTH_SERVER_URL", "OAuth authorization server URL"}};
      for (const auto& [name, desc] : kVars)
        if (!env_defines(text, name)) missing.push_back(std::string(name) + " (" + desc + ")");
      if (!missing.empty()) {
        std::string joined;
        // The separator goes before every entry but the first: two missing variables give
        // "RESOURCE_URI (OAuth resource URI), AUTH_SERVER_URL (OAuth authorization server URL)".
        for (size_t i = 0; i < missing.size(); ++i) joined += (i ? ", " : "") + missing[i];
        issues.push_back("Missing OAuth environment variables: " + joined);
        oauth_env = false;
      }
    }
  }

  ojson o = ojson::object();
  o["all_met"] = node_installed && npm_installed && deps && tsx && oauth_env;
  o["node_installed"] = node_installed;
  o["npm_installed"] = npm_installed;
  o["dependencies_installed"] = deps;
  o["tsx_available"] = tsx;
  o["has_oauth"] = oauth;
  o["oauth_env_configured"] = oauth_env;
  o["missing_env_vars"] = missing;
  o["issues"] = issues;
  return o;
}

}  // namespace quillory::project
