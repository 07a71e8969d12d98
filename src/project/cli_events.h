// What long jobs report while they run: output lines ("cli-output") and
// coarse progress ("npm-install-progress", "nodejs-download-progress").
// The emitters never fail: reporting must not change a job's outcome.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/app_handle.h"
#include "common/json_util.h"
#include "common/result.h"

namespace quillory::project {

struct CliOutputLine {
  std::string line;
  std::string stream_type;      // "info", "warn", "error", "stdout" or "stderr"
  std::uint64_t timestamp = 0;  // ms since the epoch
};

struct ProgressPayload {
  std::string stage;
  float progress = 0;
  std::string message;
};

// Records with their keys in field order.
ojson to_ojson(const CliOutputLine& l);
ojson to_ojson(const ProgressPayload& p);

// Wall clock in milliseconds since the epoch; 0 before the epoch.
std::uint64_t now_millis();

// The float's shortest decimal form, as a double that prints the same way.
double shortest_float(float f);

Result<void> emit_cli_output(const AppHandle& handle, const CliOutputLine& line);
void emit_cli_line(const AppHandle& handle, std::string_view line, std::string_view stream_type);
void emit_cli_info(const AppHandle& handle, std::string_view line);

Result<void> emit_progress(const AppHandle& handle, const std::string& event, const ProgressPayload& payload);
void emit_npm_install_progress(const AppHandle& handle, std::string_view message, float progress);

// Stream types of a child's standard-error line. The streaming install tests
// "warn" first; every other producer uses the plain rule.
std::string_view stderr_stream_type(std::string_view line);
std::string_view install_stderr_stream_type(std::string_view line);

}  // namespace quillory::project
