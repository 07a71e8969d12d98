/*
 * Starts a terminal emulator or an IDE on a folder and returns once the child is spawned, so
 * success says only that the program was started. The terminal is chosen by asking which about a
 * fixed list, the IDE by looking its id up in a table. Both paths end in start_detached, which
 * hands the child over for reaping.
 */
#include "project/launching.h"

#include <sys/stat.h>

#include <chrono>

#include "common/process.h"

namespace quillory::project {

namespace {

// "which" answers at once; a hung one must not freeze the window.
constexpr std::chrono::milliseconds kWhichTimeout{5000};

Result<void> start_detached(const std::string& program, std::vector<std::string> args, const NodeEnv& env) {
  SpawnOptions o;
  o.program = program;
  o.args = std::move(args);
  o.env = env.vars;
  auto child = spawn(o);
  if (!child.ok()) return Result<void>::err(child.error());
  reap_detached(std::move(child.value()));
  return {};
}

bool which_finds(const std::string& name, const NodeEnv& env) {
  SpawnOptions o;
  o.program = "which";
  o.args = {name};
  o.env = env.vars;
  o.in = Stdio::Null;
  auto run = run_capture(o, std::nullopt, kWhichTimeout);
  // A run that fails and one that ends with another status both mean not found, so the caller goes
  // on to the next emulator.
  return run.ok() && run.value().status == 0;
}

struct IdeProgram {
  const char* id;
  const char* program;
  const char* label;
};

constexpr IdeProgram kIdePrograms[] = {
    {"vscode", "code", "VS Code"},
    {"cursor", "cursor", "Cursor"},
    {"antigravity", "antigravity", "Antigravity"},
};

}  // namespace

const std::vector<std::string>& terminal_emulators() {
  static const std::vector<std::string> list{"gnome-terminal", "konsole", "xfce4-terminal", "xterm"};
  return list;
}

Result<void> open_in_terminal(const std::string& path, const NodeEnv& env) {
  for (const auto& emulator : terminal_emulators()) {
    if (!which_finds(emulator, env)) continue;
    auto started = start_detached(emulator, {"--working-directory", path}, env);
    // The first emulator found decides: when it cannot be started, the later ones are not tried.
    if (!started.ok()) return Result<void>::err("Failed to open terminal: " + started.error());
    return {};
  }
  return Result<void>::err("No supported terminal emulator found");
}

Result<void> open_in_ide(const std::string& ide, const std::string& project_path, const NodeEnv& env) {
  struct stat st {};
  // The path is tested before the id, so a missing path together with an unknown id reports the
  // path.
  if (::stat(project_path.c_str(), &st) != 0) return Result<void>::err("Project path does not exist");
  for (const auto& p : kIdePrograms) {
    if (ide != p.id) continue;
    auto started = start_detached(p.program, {project_path}, env);
    if (!started.ok()) return Result<void>::err(std::string("Failed to open ") + p.label + ": " + started.error());
    return {};
  }
  return Result<void>::err("Unknown IDE: " + ide);
}

}  // namespace quillory::project
