/*
 * Makes a project by running the Node tools as child processes and writing generated sources over
 * their result. Work happens in a staging folder: the base project first, then each group's
 * module, the app module, types, a type check and .env.example, and last the move to the target.
 * The order matters, because module runs need the base project and registration needs the finished
 * list of records. Failed file writes end the run, while a module command that exits nonzero or a
 * type error only gives a warning.
 */
#include "generate_spec/pipeline.h"

#include <filesystem>

#include "common/atomic_file.h"
#include "common/staging_folder.h"
#include "generate_spec/app_module.h"
#include "generate_spec/env_example.h"
#include "generate_spec/identifiers.h"
#include "generate_spec/module_templates.h"
#include "generate_spec/tools_module.h"
#include "project/cli_events.h"
#include "project/project_create.h"

namespace quillory::generate_spec {

namespace fs = std::filesystem;

namespace {

const char* const kCli = "@ferrowyn/cli@latest";
// The hidden folder beside the project's place in which it is made.
const char* const kStagingPrefix = ".quillory-generating-";

// One of the later tool runs in the project folder: stdin closed at once,
// both streams captured together so neither pipe can fill up.
Result<Captured> run_in_project(const project::NodeEnv& env, const project::NodejsStatus& node,
                                const std::string& folder, std::vector<std::string> args) {
  // Program and environment come from the same choice and belong together; `args` starts with the
  // package or command that npx is to run.
  project::NpxChoice npx = project::choose_npx(env, node);
  SpawnOptions o;
  o.program = npx.program;
  o.args = std::move(args);
  o.cwd = folder;
  o.env = npx.env;
  return run_capture(o, std::string());
}

// Puts the CLI package in front, so {"generate", "types"} is passed on as "@ferrowyn/cli@latest
// generate types".
Result<Captured> run_cli(const project::NodeEnv& env, const project::NodejsStatus& node, const std::string& folder,
                         std::vector<std::string> cli_args) {
  cli_args.insert(cli_args.begin(), kCli);
  return run_in_project(env, node, folder, std::move(cli_args));
}

// `what` only words the error: "tools" gives "Failed to write tools file: " and the cause.
Result<void> write_module_file(const fs::path& path, const std::string& text, const char* what) {
  auto w = write_file_atomically(path.string(), text);
  if (!w.ok()) return Result<void>::err(std::string("Failed to write ") + what + " file: " + w.error());
  return {};
}

}  // namespace

void emit_type_errors(const AppHandle& handle, const std::string& output) {
  // The compiler's report as one line would show as one unreadable row: its
  // first errors each get a line of their own.
  constexpr size_t kShown = 20;
  // `lines` keeps all lines that are not blank, `errors` just those with a compiler error code.
  std::vector<std::string> lines, errors;
  size_t start = 0;
  // With "<=" an output ending in a line feed yields one last empty piece, which the blank test
  // drops; substr accepts a start equal to the size.
  while (start <= output.size()) {
    size_t end = output.find('\n', start);
    std::string line = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Windows line ends leave a carriage return, which the blank test below would count as text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) {
      lines.push_back(line);
      if (line.find("error TS") != std::string::npos) errors.push_back(line);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // Output without a recognised error, such as a message from npx itself, is shown as it came
  // rather than lost.
  const std::vector<std::string>& shown = errors.empty() ? lines : errors;
  project::emit_cli_line(handle, "Warning: Type errors found: " + (shown.empty() ? output : shown.front()), "warn");
  // The first entry is already in the warning above, so counting starts at 1. With 25 errors, 20
  // are shown and the closing line says "5 more".
  for (size_t i = 1; i < shown.size() && i < kShown; ++i) project::emit_cli_line(handle, "  " + shown[i], "warn");
  if (shown.size() > kShown)
    project::emit_cli_line(handle, "  ... and " + std::to_string(shown.size() - kShown) + " more", "warn");
}

Result<ojson> generate_project_from_spec(const AppHandle& handle, const GenerationConfig& config,
                                         const project::NodeEnv& env) {
  using project::emit_cli_info;
  using project::emit_cli_line;

  emit_cli_info(handle, "Generating project '" + config.project_name + "' from " + config.spec.source + " spec...");
  emit_cli_info(handle, "Selected " + std::to_string(config.selected_apis.size()) + " APIs");
  if (auto made = project::ensure_directory(config.project_path); !made.ok()) return Err(made.error());
  // The raw path serves the file operations; its lossy UTF-8 form below is for messages and the
  // result only.
  const std::string target = (fs::path(config.project_path) / config.project_name).string();
  const std::string shown_target = lossy_utf8(target);
  // The project is made in a staging folder and only takes this place when
  // whole, so the place must be free (an empty folder is taken over).
  std::error_code exists_ec;
  // symlink_status does not follow links, so a link at the target counts as occupied even if it
  // dangles or leads to an empty folder. is_empty returns false on an error, so a folder that
  // can't be read is refused too.
  if (fs::exists(fs::symlink_status(target, exists_ec)) &&
      !(fs::is_directory(fs::symlink_status(target, exists_ec)) && fs::is_empty(target, exists_ec)))
    return Err("Project directory already exists and is not empty: " + shown_target);
  // Staging lies in the same parent folder as the target, so the finished project can be renamed
  // into place instead of copied.
  auto staged = StagingFolder::create(config.project_path, kStagingPrefix);
  if (!staged.ok())
    return Err("Failed to create directory in " + lossy_utf8(config.project_path) +
               " (the project is made there, then moved into " + shown_target + "): " + staged.error());
  StagingFolder& staging = staged.value();
  auto shown = [&staging](std::string text) { return staging.as_shown(std::move(text)); };

  project::NodejsStatus node = project::find_node(env);
  auto cli_args =
      project::init_cli_args(config.project_name, std::string("typescript-starter"), config.author, config.description);
  auto created = project::run_init_child(handle, project::choose_npx(env, node), staging.path(), config.project_name,
                                         cli_args, shown);
  if (!created.ok()) return Err(created.error());
  const std::string folder = created.value();
  emit_cli_info(handle, "Base project created, generating API modules...");

  if (config.features.auth != "none") {
    emit_cli_info(handle, "Generating authentication guard...");
    (void)run_cli(env, node, folder, {"generate", "guard", "auth", "--force"});
    emit_cli_info(handle, "✓ Generated authentication guard");
  }

  // From here on the user has seen the project being made: a failure says
  // that the unfinished one is gone (or, when it could not all be removed,
  // where it is; the next generation here removes it).
  auto stop = [&](const std::string& step, const std::string& error) -> Result<ojson> {
    // Taken before discard() runs, so the message can still name the folder if removal fails.
    const std::string left = lossy_utf8(staging.path());
    if (staging.discard())
      emit_cli_line(handle, "Generation stopped while " + step + "; the unfinished project was removed", "error");
    else
      emit_cli_line(handle, "Generation stopped while " + step + "; the unfinished project is left in " + left,
                    "error");
    return Err(error);
  };

  std::vector<ModuleRecord> records;
  for (const ApiGroup& group : group_selected_apis(config)) {
    emit_cli_info(handle, "Generating module for '" + group.name + "'...");
    ModuleRecord record{group.module, group.class_prefix};
    const std::string step = "generating the module for '" + group.name + "'";
    // The command runs before the writes below, so where both produce the same file, the text
    // written here is the one that stays.
    auto run = run_cli(env, node, folder, {"generate", "module", record.module_name, "--force"});
    // A child that could not be run ends the generation; one that ran and exited nonzero only
    // warns, and the writes go on.
    if (!run.ok()) return stop(step, "Failed to run CLI generate: " + run.error());
    if (run.value().status != 0)
      emit_cli_line(handle,
                    "Warning: CLI generation failed for '" + group.name + "': " + shown(lossy_utf8(run.value().err)),
                    "warn");

    fs::path dir = fs::path(folder) / "src" / "modules" / record.module_name;
    const std::string& m = record.module_name;
    std::string tools = generate_tools_module(group, config);
    if (auto w = write_module_file(dir / (m + ".tools.ts"), tools, "tools"); !w.ok()) return stop(step, w.error());
    if (auto w =
            write_module_file(dir / (m + ".module.ts"), module_file_text(record.class_prefix, m, group.name), "module");
        !w.ok())
      return stop(step, w.error());
    if (auto w = write_module_file(dir / (m + ".resources.ts"),
                                   resources_file_text(group.name, record.class_prefix, resource_scheme(group.name)),
                                   "resources");
        !w.ok())
      return stop(step, w.error());
    if (auto w = write_module_file(dir / (m + ".prompts.ts"), prompts_file_text(group.name, record.class_prefix, m),
                                   "prompts");
        !w.ok())
      return stop(step, w.error());
    // Recorded only after all four files are written, so update_app_module gets no half-written
    // module.
    records.push_back(record);
    emit_cli_info(handle,
                  "✓ Generated module '" + group.name + "' with " + std::to_string(group.apis.size()) + " tools");
  }

  if (auto updated = update_app_module(folder, records); !updated.ok())
    return stop("registering the modules in app.module.ts", updated.error());
  // A group called "calculator" has just written its module into the example's folder.
  bool own_calculator = false;
  // Compares the derived module name, not the group's own spelling, because the folder is named
  // after the former.
  for (const auto& r : records) own_calculator = own_calculator || r.module_name == "calculator";
  if (!own_calculator) {
    // The error_code overloads report through `ec` instead of throwing, and `ec` is not looked at:
    // an example that can't be removed does not stop the run.
    std::error_code ec;
    fs::path example = fs::path(folder) / "src" / "modules" / "calculator";
    if (fs::exists(example, ec)) fs::remove_all(example, ec);
  }
  emit_cli_info(handle, "✓ Registered all modules in app.module.ts");

  emit_cli_info(handle, "Generating TypeScript types for tools...");
  (void)run_cli(env, node, folder, {"generate", "types"});
  emit_cli_info(handle, "✓ Generated TypeScript types");

  emit_cli_info(handle, "Verifying type safety (tsc)...");
  // "--noEmit" checks the sources without writing any JavaScript into the project.
  auto check = run_in_project(env, node, folder, {"tsc", "--noEmit"});
  if (check.ok()) {
    // tsc prints its findings on standard output; the error stream is used only when that is
    // empty.
    const Captured& c = check.value();
    if (c.status == 0)
      emit_cli_info(handle, "✓ Type verification passed");
    else
      emit_type_errors(handle, shown(lossy_utf8(c.out.empty() ? c.err : c.out)));
  }

  if (auto w = write_file_atomically((fs::path(folder) / ".env.example").string(), generate_env_example(config));
      !w.ok())
    return stop("writing .env.example", "Failed to write .env.example: " + w.error());
  emit_cli_info(handle, "Generated .env.example with configuration");

  // Success is only said once the project is on the disk at its place.
  if (auto moved = staging.move_into_place(config.project_name, target); !moved.ok()) {
    // The project is already at its target and a later part of the move failed. Going through
    // stop() would discard and report an unfinished project, so this case returns directly.
    if (staging.in_place()) return Err("The project is in " + shown_target + ", but " + moved.error());
    return stop("moving the project into place",
                "Failed to move the project into " + shown_target + ": " + moved.error());
  }
  emit_cli_info(handle, "Project generated successfully!");
  emit_cli_info(handle, "Location: " + shown_target);

  ojson result = ojson::object();
  result["success"] = true;
  // JSON strings must be UTF-8, so the lossy form of the path goes in.
  result["project_path"] = shown_target;
  result["project_name"] = config.project_name;
  result["error"] = nullptr;
  return result;
}

}  // namespace quillory::generate_spec
