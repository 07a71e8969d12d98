#include "lib/single_slot.h"

#include <signal.h>
#include <sys/stat.h>

#include <vector>

#include "lib/home_dir.h"

namespace quillory::lib {

namespace {

// A child already in the slot (none can be on the main thread) is released without a signal.
void store(ChildSlot& slot, ChildProcess child) {
  auto g = slot.lock();
  if (g->has_value()) reap_detached(std::move(**g));
  *g = std::move(child);
}

}  // namespace

bool kill_slot(ChildSlot& slot) {
  auto g = slot.lock();
  if (!g->has_value()) return false;
  // An exited child is still our unreaped zombie, so its pid cannot have been reused.
  (*g)->kill(SIGKILL);
  reap_detached(std::move(**g));
  g->reset();
  return true;
}

Result<std::string> start_mcp_server(ChildSlot& slot, const std::string& project_path) {
  kill_slot(slot);
  // stdin: a pipe we keep and never write, so the server sees an open, silent input.
  auto child = spawn({.program = "npx",
                      .args = {"tsx", "src/index.ts"},
                      .cwd = project_path,
                      .in = Stdio::Pipe,
                      .out = Stdio::Null,
                      .err = Stdio::Null});
  if (!child.ok()) return Err("Failed to start MCP server: " + child.error());
  pid_t pid = child->pid();
  store(slot, std::move(child.value()));
  return "MCP server started with PID: " + std::to_string(pid);
}

Result<std::string> start_widget_server(ChildSlot& slot, const std::string& project_path, uint16_t port) {
  std::string widgets = join_path(join_path(project_path, "src"), "widgets");
  struct stat st;
  if (widgets.find('\0') != std::string::npos || ::stat(widgets.c_str(), &st) != 0)
    return Err("Widgets directory not found");
  kill_slot(slot);
  auto child = spawn({.program = "npm",
                      .args = {"run", "dev", "--", "-p", std::to_string(port)},
                      .cwd = widgets,
                      .in = Stdio::Null,
                      .out = Stdio::Null,
                      .err = Stdio::Null});
  if (!child.ok()) return Err("Failed to start widget server: " + child.error());
  pid_t pid = child->pid();
  store(slot, std::move(child.value()));
  return "Widget server started on port " + std::to_string(port) + " with PID: " + std::to_string(pid);
}

std::string stop_servers(ChildSlot& mcp, ChildSlot& widget) {
  std::vector<std::string> names;
  if (kill_slot(mcp)) names.push_back("MCP server");
  if (kill_slot(widget)) names.push_back("Widget server");
  if (names.empty()) return "No servers were running";
  std::string out = "Stopped: ";
  for (size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
  return out;
}

}  // namespace quillory::lib
