// Shared pieces of the project tests: temporary folders, fake Node.js
// installations made of small shell scripts, a recording application handle.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/app_handle.h"
#include "common/http_client.h"
#include "project/node_locator.h"

namespace quillory::project::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "quillory-node-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    path_ = made ? made : "";
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& str() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

inline void write_file(const std::string& path, const std::string& text, mode_t mode = 0644) {
  fs::create_directories(fs::path(path).parent_path());
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; }
  ::chmod(path.c_str(), mode);
}

inline void mkdirs(const std::string& path) { fs::create_directories(path); }

// An executable that prints `out` (when not empty) and exits with `code`.
inline void write_tool(const std::string& path, const std::string& out, int code = 0, const std::string& extra = "") {
  std::string s = "#!/bin/sh\n" + extra;
  if (!out.empty()) s += "echo '" + out + "'\n";
  s += "exit " + std::to_string(code) + "\n";
  write_file(path, s, 0755);
}

// bin/node (and bin/npm unless npm_version is empty) under `dir`.
inline void make_install(const std::string& dir, const std::string& node_version, int node_code = 0,
                         const std::string& npm_version = "10.2.4") {
  write_tool(dir + "/bin/node", node_version, node_code);
  if (!npm_version.empty()) write_tool(dir + "/bin/npm", npm_version);
}

// Entry names of a folder in listing order.
inline std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  return out;
}

// A machine of our own making: HOME, PATH and the fixed folders all inside
// `root`, so the real /usr/bin node is out of sight.
inline NodeEnv fake_env(const TempDir& root, const std::string& path_value = "/nonexistent-path") {
  NodeEnv env;
  env.vars = {"HOME=" + root.str() + "/home", "PATH=" + path_value, "LANG=C"};
  env.system_dirs = {root / "usr-local-bin", root / "usr-bin", root / "bin"};
  env.snap_dir = root / "snap-bin";
  env.linuxbrew_dir = root / "linuxbrew-bin";
  env.passwd_home = std::nullopt;
  mkdirs(root / "home");
  return env;
}

inline std::string cache_dir(const TempDir& root) { return root / "home/.local/share/quillory/node"; }

struct Recorded {
  std::string event;
  json payload;
};

class RecordingHandle : public AppHandleImpl {
 public:
  void emit(const std::string& event, const json& payload) override {
    std::lock_guard<std::mutex> g(m_);
    events_.push_back({event, payload});
  }
  void emit_to(const std::string&, const std::string& event, const json& payload) override { emit(event, payload); }
  void post(std::function<void()> fn) override { fn(); }
  void eval_in_page(const std::string&) override {}
  void focus_main_window() override {}
  std::vector<Recorded> events() {
    std::lock_guard<std::mutex> g(m_);
    return events_;
  }

 private:
  std::mutex m_;
  std::vector<Recorded> events_;
};

// Process-wide set-up every project test relies on.
class ProjectTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);  // as the program does
    http_global_init();
    // The test servers live on this machine; a proxy from the environment must not get in between.
    for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      ::unsetenv(v);
    ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  }
};

}  // namespace quillory::project::testing
