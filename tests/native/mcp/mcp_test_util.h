// Shared helpers of the MCP tests: fixture paths, a recording app handle,
// temporary folders and waiting for background readers.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/app_handle.h"
#include "common/json_util.h"

namespace quillory::mcp::test {

inline std::string fixture(const std::string& name) {
  return std::string(QUILLORY_SOURCE_DIR) + "/tests/fixtures/mcp/" + name;
}

class RecordingAppHandle : public AppHandleImpl {
 public:
  void emit(const std::string& event, const json& payload) override {
    // Events may be emitted from several threads, so the list is touched only under the mutex.
    std::lock_guard<std::mutex> g(m_);
    events_.emplace_back(event, payload);
  }
  // The target's name is dropped, so both kinds of event share one list in order of arrival.
  void emit_to(const std::string&, const std::string& event, const json& payload) override { emit(event, payload); }
  // Runs the function at once on the calling thread, so tests need no event loop. The mutex is not
  // held, so the function may emit.
  void post(std::function<void()> fn) override { fn(); }
  void eval_in_page(const std::string&) override {}
  void focus_main_window() override {}

  std::vector<std::pair<std::string, json>> events() {
    std::lock_guard<std::mutex> g(m_);
    // Returns a copy, which a test can walk while others still emit.
    return events_;
  }

 private:
  std::mutex m_;
  std::vector<std::pair<std::string, json>> events_;
};

// A fresh folder under the system's temporary folder, removed at scope end.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X characters in place, so it needs a writable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillory-mcp-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // With an error code remove_all reports a failure there instead of throwing it out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  void write(const std::string& rel, const std::string& content) const {
    std::filesystem::create_directories((path_ / rel).parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete on return.
    std::ofstream(path_ / rel, std::ios::binary) << content;
  }
  void mkdir(const std::string& rel) const { std::filesystem::create_directories(path_ / rel); }

 private:
  std::filesystem::path path_;
};

// Polls `done` every 10 ms for up to `limit`.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look catches a condition met during the final sleep, and gives a limit of zero one
  // check.
  return done();
}

}  // namespace quillory::mcp::test
