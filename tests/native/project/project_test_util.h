// Pieces shared by the project-service tests: environments built from ours
// with chosen variables, the Ferrowyn tool behind a fake npx, the events a
// recording handle saw, and a local npm registry serving the stand-ins.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/json_util.h"
#include "common/process.h"
#include "project/node_locator.h"
#include "project/node_test_util.h"

namespace quillory::project::testing {

inline std::string repo_path(const std::string& rel) { return std::string(QUILLORY_SOURCE_DIR) + "/" + rel; }
inline std::string cli_script() { return repo_path("stand-ins/ferrowyn-cli/bin/ferrowyn.js"); }

inline std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// `vars` with KEY set to VALUE, any earlier KEY dropped.
inline std::vector<std::string> set_var(std::vector<std::string> vars, const std::string& key,
                                        const std::string& value) {
  std::erase_if(vars, [&](const std::string& v) { return v.compare(0, key.size() + 1, key + "=") == 0; });
  vars.push_back(key + "=" + value);
  return vars;
}

// Our own machine (real node, real folders) with PATH and extra variables replaced.
inline NodeEnv machine_env(const std::string& path_value,
                           const std::vector<std::pair<std::string, std::string>>& extra = {}) {
  NodeEnv env = NodeEnv::current();
  env.vars = set_var(env.vars, "PATH", path_value);
  for (const auto& [k, v] : extra) env.vars = set_var(env.vars, k, v);
  return env;
}

// A folder holding an "npx" that runs the Ferrowyn tool stand-in for
// "@ferrowyn/cli@latest" and refuses anything else.
inline std::string fake_npx_dir(const TempDir& t) {
  std::string dir = t / "fake-npx-bin";
  write_file(dir + "/npx",
             "#!/bin/sh\n"
             "if [ \"$1\" = \"@ferrowyn/cli@latest\" ]; then shift; exec node '" +
                 cli_script() +
                 "' \"$@\"; fi\n"
                 "echo \"fake npx: unexpected $1\" >&2\nexit 97\n",
             0755);
  return dir;
}

// The PATH of a test child that should find node, our fake tools in `first` and nothing else of ours.
inline std::string test_path(const std::string& first) { return first + ":/usr/local/bin:/usr/bin:/bin"; }

struct Line {
  std::string line;
  std::string type;
};

inline std::vector<Line> cli_lines(RecordingHandle& h) {
  std::vector<Line> out;
  for (const auto& e : h.events()) {
    if (e.event != "cli-output") continue;
    EXPECT_TRUE(e.payload["timestamp"].is_number_unsigned());
    out.push_back({e.payload["line"].get<std::string>(), e.payload["stream_type"].get<std::string>()});
  }
  return out;
}

inline std::vector<std::string> lines_of_type(const std::vector<Line>& lines, const std::string& type) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.type == type) out.push_back(l.line);
  return out;
}

inline std::vector<json> read_json_lines(const std::string& path) {
  std::vector<json> out;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) out.push_back(json::parse(l));
  return out;
}

// Waits up to `limit` for `done`.
template <class F>
bool wait_for(F done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

}  // namespace quillory::project::testing
