/*
 * Runs npm install in a project folder. install_project_dependencies checks the folder, picks the
 * npm to use, collects the output until npm ends and reports only coarse progress.
 * install_project_dependencies_streaming makes none of those checks and passes lines on through
 * run_streaming as they come. Both answer an error when npm fails.
 */
#include "project/dependency_install.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/os_error.h"
#include "project/child_runner.h"
#include "project/cli_events.h"

namespace quillory::project {

namespace {

bool exists(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

std::string in_folder(const std::string& folder, const char* name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

Result<std::string> install_project_dependencies(const AppHandle& handle, const std::string& path, const NodeEnv& env) {
  if (!exists(path)) return Err("Project path does not exist");
  if (!exists(in_folder(path, "package.json"))) return Err("No package.json found in project");
  // Sent only after the folder checks, so a wrong path causes no event.
  emit_npm_install_progress(handle, "Starting npm install...", 0);

  NodejsStatus node = find_node(env);
  if (!node.installed) return Err("Node.js is not installed. Please install Node.js first.");
  SpawnOptions o;
  o.program = "npm";
  o.env = env.vars;
  if (node.bundled) {
    auto paths = cached_node_paths(env);
    if (!paths) return Err("Cached Node.js not found");
    o.program = paths->npm;
    // Without a bin folder the child keeps env.vars, set above.
    if (auto bin = cached_node_bin_dir(env)) o.env = cached_tool_env(env, *bin);
  }
  o.args = {"install"};
  o.cwd = path;
  // npm cannot wait for an answer: a read of stdin meets end of file at once.
  o.in = Stdio::Null;
  emit_npm_install_progress(handle, "Running npm install...", 10);

  auto run = run_capture(o);
  if (!run.ok()) return Err("Failed to run npm install: " + run.error());
  if (run.value().status == 0) {
    emit_npm_install_progress(handle, "Dependencies installed successfully!", 100);
    return std::string("Dependencies installed successfully");
  }
  // npm's bytes need not be UTF-8, but this text goes into a JSON event. Progress ends at 100 on
  // failure too, so only the message tells the outcomes apart.
  std::string message = "npm install failed: " + lossy_utf8(run.value().err);
  emit_npm_install_progress(handle, message, 100);
  return Err(message);
}

Result<ojson> install_project_dependencies_streaming(const AppHandle& handle, const std::string& project_path,
                                                     const NodeEnv& env) {
  emit_cli_info(handle, "Installing dependencies...");
  SpawnOptions o;
  o.program = "npm";
  o.args = {"install"};
  o.cwd = project_path;
  o.env = env.vars;
  o.in = Stdio::Inherit;
  auto run = run_streaming(o, cli_output_sink(handle, /*warn_first=*/true));
  if (!run.ok()) return Err("Failed to start npm install: " + run.error());
  // Negative means the wait itself failed. A killed npm gives 128 plus the signal, such as 137 for
  // SIGKILL, and falls to the next test.
  if (run.value() < 0) return Err("Failed to wait for npm: " + os_error_text(ECHILD));
  if (run.value() != 0) return Err("npm install failed");
  emit_cli_info(handle, "Dependencies installed successfully!");
  return ojson(nullptr);
}

}  // namespace quillory::project
