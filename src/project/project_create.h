// Making a new Ferrowyn project through the framework's command-line tool
// (run by npx, its lines streamed to the page) and checking the result.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/app_handle.h"
#include "common/json_util.h"
#include "common/result.h"
#include "project/node_locator.h"

namespace quillory::project {

struct CreateProjectArgs {
  std::string project_name;
  std::string template_id;  // the page's id: "basic", "starter" or "full-featured"
  std::string directory;    // parent folder; the tool runs here
  std::optional<std::string> author;
  std::optional<std::string> description;
};

// The tool's template for a page template id, exact comparison; nullopt
// means the tool's own default.
std::optional<std::string> cli_template_name(const std::string& template_id);

// "@ferrowyn/cli@latest" "init" NAME ["--template" T] "--description" D "--author" A,
// with the defaults for an absent description ("{name} MCP server") and author.
std::vector<std::string> init_cli_args(const std::string& project_name, const std::optional<std::string>& cli_template,
                                       const std::optional<std::string>& author,
                                       const std::optional<std::string>& description);

// Which npx runs the tool and the environment it gets: the cached
// installation's npx with its bin folder first on PATH when the lookup found
// only the cache, else plain "npx" with our environment unchanged.
struct NpxChoice {
  std::string program;
  std::vector<std::string> env;
};
NpxChoice choose_npx(const NodeEnv& env, const NodejsStatus& status);

// The tool's run in `directory`: "Running: npx ..." as info, "\n" to its
// stdin, both streams as "cli-output" lines, then the exit status and the
// project folder checked. Answers the project folder (directory joined with
// the name). Shared with the generation of a project from an API spec, which
// runs it in a staging folder and passes `shown` to put the project's real
// place in the tool's lines.
Result<std::string> run_init_child(const AppHandle& handle, const NpxChoice& npx, const std::string& directory,
                                   const std::string& project_name, const std::vector<std::string>& cli_args,
                                   const std::function<std::string(std::string)>& shown = {});

// Creates `directory` with its parents when it does not exist.
Result<void> ensure_directory(const std::string& directory);

// {success, project_path, project_name, node_version, error}.
Result<ojson> create_zandor_project(const AppHandle& handle, const CreateProjectArgs& args,
                                    const NodeEnv& env = NodeEnv::current());

// package.json, then src/index.ts, then the framework's name in package.json.
Result<ojson> verify_zandor_project(const AppHandle& handle, const std::string& project_path);

}  // namespace quillory::project
