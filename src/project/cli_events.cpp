/*
 * Builds and sends the records that running jobs report to the page. The small helpers fill a
 * record and pass it to emit_cli_output or emit_progress, which answer an error for a null handle
 * or a thrown std::exception. The helpers drop that answer, so a lost event does not change the
 * job. The stream type of a stderr line is picked from its text alone.
 */
#include "project/cli_events.h"

#include <time.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <exception>

namespace quillory::project {

namespace {

json progress_value(float f) {
  // JSON has no NaN or infinity, so such a value becomes null.
  if (!std::isfinite(f)) return nullptr;
  return shortest_float(f);
}

}  // namespace

// Widening 0.1f directly gives 0.10000000149011612; printing it as "0.1" and reading that back
// gives the double 0.1. One byte of the buffer is kept back because to_chars writes no terminator.
double shortest_float(float f) {
  if (!std::isfinite(f)) return f;
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf - 1, f);
  *res.ptr = '\0';
  return std::strtod(buf, nullptr);
}

ojson to_ojson(const CliOutputLine& l) {
  ojson o = ojson::object();
  o["line"] = l.line;
  o["stream_type"] = l.stream_type;
  o["timestamp"] = l.timestamp;
  return o;
}

ojson to_ojson(const ProgressPayload& p) {
  ojson o = ojson::object();
  o["stage"] = p.stage;
  o["progress"] = std::isfinite(p.progress) ? ojson(shortest_float(p.progress)) : ojson(nullptr);
  o["message"] = p.message;
  return o;
}

std::uint64_t now_millis() {
  struct timespec ts {};
  // A negative second count would wrap to a huge unsigned value. In the normal case 5 s and
  // 250999999 ns give 5250.
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

Result<void> emit_cli_output(const AppHandle& handle, const CliOutputLine& line) {
  if (!handle) return Result<void>::err("no application handle");
  try {
    json payload = json::object();
    payload["line"] = line.line;
    payload["stream_type"] = line.stream_type;
    payload["timestamp"] = line.timestamp;
    handle->emit("cli-output", payload);
  } catch (const std::exception& e) {
    return Result<void>::err(e.what());
  }
  return {};
}

void emit_cli_line(const AppHandle& handle, std::string_view line, std::string_view stream_type) {
  CliOutputLine rec{std::string(line), std::string(stream_type), now_millis()};
  (void)emit_cli_output(handle, rec);
}

void emit_cli_info(const AppHandle& handle, std::string_view line) { emit_cli_line(handle, line, "info"); }

Result<void> emit_progress(const AppHandle& handle, const std::string& event, const ProgressPayload& payload) {
  if (!handle) return Result<void>::err("no application handle");
  try {
    ojson j = ojson::object();
    j["stage"] = payload.stage;
    j["progress"] = progress_value(payload.progress);
    j["message"] = payload.message;
    handle->emit_ordered(event, j);
  } catch (const std::exception& e) {
    return Result<void>::err(e.what());
  }
  return {};
}

void emit_npm_install_progress(const AppHandle& handle, std::string_view message, float progress) {
  ProgressPayload p{"install", progress, std::string(message)};
  (void)emit_progress(handle, "npm-install-progress", p);
}

std::string_view stderr_stream_type(std::string_view line) {
  // A plain substring test that minds case: "0 errors" gives "error", "ERROR" gives "stderr".
  if (line.find("error") != std::string_view::npos || line.find("Error") != std::string_view::npos) return "error";
  return "stderr";
}

std::string_view install_stderr_stream_type(std::string_view line) {
  // A line holding both "warn" and "error" therefore counts as "warn" here.
  if (line.find("warn") != std::string_view::npos) return "warn";
  return stderr_stream_type(line);
}

}  // namespace quillory::project
