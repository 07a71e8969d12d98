/*
 * Turns a debounced batch of changed paths into one "mcp-file-changed" event for the app.
 * on_debounced_events keeps the paths is_relevant_change accepts, logs them and emits the payload;
 * a watch error is only logged, and a batch with nothing left is dropped silently. The filter
 * rejects by parts and endings of the whole path first and accepts by the last component
 * afterwards, so a rejection wins over an accepted extension.
 */
#include "file_watcher/change_filter.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>

#include "common/diag.h"

namespace quillory::file_watcher {

namespace {

std::string ascii_lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool contains(std::string_view t, std::string_view part) { return t.find(part) != std::string_view::npos; }

bool ends_with(std::string_view t, std::string_view tail) {
  return t.size() >= tail.size() && t.substr(t.size() - tail.size()) == tail;
}

// The path's last component as a path library reads it: trailing slashes and
// "." components do not count, and a path ending in ".." has none.
std::optional<std::string_view> last_component(std::string_view path) {
  std::optional<std::string_view> last;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    std::string_view part = path.substr(pos, end - pos);
    // For "src/app.ts/." the parts are "src", "app.ts" and ".", which leaves "app.ts".
    if (!part.empty() && part != ".") last = part;
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  if (last && *last == "..") return std::nullopt;
  return last;
}

// Text after the last "." of the name; none when the only "." leads the name.
std::optional<std::string_view> extension_of(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// For the log line only: a backslash or double quote in a path gets a backslash before it, other
// bytes pass unchanged.
std::string quoted_list(const std::vector<std::string>& paths) {
  std::string out = "[";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    for (char c : paths[i]) {
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "]";
}

uint64_t now_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives 0, where the cast alone would wrap to a huge number.
  return secs < 0 ? 0 : static_cast<uint64_t>(secs);
}

}  // namespace

bool is_relevant_change(std::string_view path) {
  std::string t = ascii_lower(lossy_utf8(path));
  for (char& c : t) {
    if (c == '\\') c = '/';
  }
  // "C:\App\Dist\a.js" is "c:/app/dist/a.js" by now and is dropped by "/dist/". The slash on each
  // side spares a file such as "/src/dist.ts"; "node_modules" has none and matches anywhere.
  for (std::string_view noise :
       {"node_modules", "/dist/", "/.next/", "/.git/", "/out/", "/.turbo/", "/.cache/", "/coverage/"}) {
    if (contains(t, noise)) return false;
  }
  for (std::string_view tail : {".log", ".lock", ".tmp", "~"}) {
    if (ends_with(t, tail)) return false;
  }
  for (std::string_view noise : {".swp", "package-lock.json", "yarn.lock", "pnpm-lock.yaml"}) {
    if (contains(t, noise)) return false;
  }
  auto name = last_component(path);
  if (!name) return false;
  if (auto ext = extension_of(*name)) {
    std::string e = ascii_lower(lossy_utf8(*ext));
    if (e == "ts" || e == "js" || e == "tsx" || e == "jsx" || e == "mjs" || e == "cjs") return true;
    if (e == "json") {
      std::string n = ascii_lower(lossy_utf8(*name));
      return n == "package.json" || n == "tsconfig.json" || n == "ferrowyn.config.json";
    }
    return false;
  }
  // Reached only without an extension: ".env" gets here because its one dot leads the name, and
  // passes; "Makefile" gets here too and fails.
  return lossy_utf8(*name).rfind(".env", 0) == 0;
}

ojson file_changed_payload(const std::vector<std::string>& changed, const std::string& project_path) {
  ojson payload = ojson::object();
  ojson files = ojson::array();
  for (const auto& p : changed) files.push_back(lossy_utf8(p));
  payload["changedFiles"] = std::move(files);
  payload["projectPath"] = project_path;
  payload["timestamp"] = now_seconds();
  return payload;
}

void on_debounced_events(const HandlerContext& context, const DebounceResult& result) {
  if (const auto* error = std::get_if<WatchError>(&result)) {
    eprint_line("[FileWatcher] Watch error: " + error->description);
    return;
  }
  std::vector<std::string> kept;
  for (const auto& p : std::get<std::vector<std::string>>(result)) {
    // The filter sees the path as delivered; only the kept copy is converted.
    if (is_relevant_change(p)) kept.push_back(lossy_utf8(p));
  }
  if (kept.empty()) return;
  print_line("[FileWatcher] Relevant changes detected in " + context.project_path + ": " + quoted_list(kept));
  try {
    // Thrown so that a missing handle ends in the same log line as a failed emit, and neither
    // leaves this function.
    if (!context.app) throw std::runtime_error("no application handle");
    context.app->emit_ordered("mcp-file-changed", file_changed_payload(kept, context.project_path));
  } catch (const std::exception& e) {
    eprint_line(std::string("[FileWatcher] Failed to emit event: ") + e.what());
  }
}

}  // namespace quillory::file_watcher
