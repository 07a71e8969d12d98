/*
 * Creation is a chain in which each step needs the one before: the parent folder is made, the
 * Node.js lookup picks an npx, the tool runs in that folder, and its exit status and the new
 * project folder are checked before a record is built. The first failure ends the chain with an
 * error text, so a returned record means success. Verification is a separate call on a folder that
 * may have come from anywhere.
 */
#include "project/project_create.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "common/os_error.h"
#include "common/project_folder.h"
#include "project/child_runner.h"
#include "project/cli_events.h"

namespace quillory::project {

namespace fs = std::filesystem;

namespace {

// Follows links, so a dangling link counts as missing, as does a path that cannot be searched.
bool exists(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

std::string join_words(const std::vector<std::string>& words) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) out += ' ';
    out += words[i];
  }
  return out;
}

}  // namespace

// An id not listed here, "basic" among them, gives nullopt, and init_cli_args then leaves out
// --template altogether.
std::optional<std::string> cli_template_name(const std::string& template_id) {
  if (template_id == "starter") return "typescript-starter";
  if (template_id == "full-featured") return "typescript-auth";
  return std::nullopt;
}

// Each value is an argument of its own, so a description with spaces needs no quoting. The name
// "demo" with nothing else gives: @ferrowyn/cli@latest, init, demo, --description, "demo MCP
// server", --author, Quillory.
std::vector<std::string> init_cli_args(const std::string& project_name, const std::optional<std::string>& cli_template,
                                       const std::optional<std::string>& author,
                                       const std::optional<std::string>& description) {
  std::vector<std::string> a{"@ferrowyn/cli@latest", "init", project_name};
  if (cli_template) {
    a.push_back("--template");
    a.push_back(*cli_template);
  }
  a.push_back("--description");
  a.push_back(description ? *description : project_name + " MCP server");
  a.push_back("--author");
  a.push_back(author ? *author : "Quillory");
  return a;
}

NpxChoice choose_npx(const NodeEnv& env, const NodejsStatus& status) {
  NpxChoice c{"npx", env.vars};
  if (!status.bundled) return c;
  // The two lookups are separate; one that finds nothing leaves the plain value set above in
  // place.
  if (auto paths = cached_node_paths(env)) c.program = paths->npx;
  if (auto bin = cached_node_bin_dir(env)) c.env = cached_tool_env(env, *bin);
  return c;
}

Result<void> ensure_directory(const std::string& directory) {
  if (exists(directory)) return {};
  std::error_code ec;
  fs::create_directories(directory, ec);
  if (ec) return Result<void>::err("Failed to create directory: " + os_error_text(ec.value()));
  return {};
}

Result<std::string> run_init_child(const AppHandle& handle, const NpxChoice& npx, const std::string& directory,
                                   const std::string& project_name, const std::vector<std::string>& cli_args,
                                   const std::function<std::string(std::string)>& shown) {
  emit_cli_info(handle, "Running: npx " + join_words(cli_args));
  SpawnOptions o;
  o.program = npx.program;
  o.args = cli_args;
  o.cwd = directory;
  o.env = npx.env;
  LineSink sink = cli_output_sink(handle);
  // The old sink is copied into the lambda before the assignment replaces it, so the wrapper calls
  // the original and not itself.
  if (shown) sink = [sink, shown](OutStream s, const std::string& line) { sink(s, shown(line)); };
  auto run = run_streaming(o, sink, StreamOptions{std::string("\n")});
  if (!run.ok()) return Err("Failed to start npx: " + run.error());
  // A negative status stands for a failed wait, so it is tested before the general non-zero case.
  if (run.value() < 0) return Err("Failed to wait for process: " + os_error_text(ECHILD));
  if (run.value() != 0) return Err("Project creation failed");
  std::string folder = (fs::path(directory) / project_name).string();
  // Exit status 0 alone is not enough: the folder named after the project must exist too.
  if (!exists(folder)) return Err("Project directory was not created");
  return folder;
}

Result<ojson> create_zandor_project(const AppHandle& handle, const CreateProjectArgs& args, const NodeEnv& env) {
  emit_cli_info(handle,
                "Creating Zandor project '" + args.project_name + "' with template '" + args.template_id + "'...");
  if (auto made = ensure_directory(args.directory); !made.ok()) return Err(made.error());
  auto cli_args = init_cli_args(args.project_name, cli_template_name(args.template_id), args.author, args.description);
  NpxChoice npx = choose_npx(env, find_node(env));
  auto folder = run_init_child(handle, npx, args.directory, args.project_name, cli_args);
  if (!folder.ok()) return Err(folder.error());
  // A path may hold bytes that are not UTF-8, which JSON text cannot carry, so the page gets a
  // converted copy.
  std::string shown = lossy_utf8(folder.value());
  emit_cli_info(handle, "Project created successfully!");
  emit_cli_info(handle, "Location: " + shown);

  // Looked up again after the run; without a version the record says "unknown" and still counts as
  // a success.
  NodejsStatus after = find_node(env);
  ojson r = ojson::object();
  r["success"] = true;
  r["project_path"] = shown;
  r["project_name"] = args.project_name;
  r["node_version"] = after.version.value_or("unknown");
  r["error"] = nullptr;
  return r;
}

// Stops at the first failed check with that check's own error, so true is the only value returned.
Result<ojson> verify_zandor_project(const AppHandle& handle, const std::string& project_path) {
  emit_cli_info(handle, "Verifying project...");
  fs::path root(project_path);
  if (!exists((root / "package.json").string())) return Err("package.json not found");
  if (!exists((root / "src" / "index.ts").string())) return Err("src/index.ts not found");
  emit_cli_info(handle, "Project structure validated");
  if (!is_ferrowyn_project(project_path)) return Err("Not a valid Zandor project");
  emit_cli_info(handle, "Project verified successfully!");
  return ojson(true);
}

}  // namespace quillory::project
