// A local npm registry (verdaccio on 127.0.0.1, stand-ins/registry/serve.mjs)
// with the Ferrowyn stand-ins published, started once per test process. It
// ends with the process: it watches the stdin pipe we hold open.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/json_util.h"
#include "common/process.h"
#include "mcp/stdio_connection.h"
#include "project/project_test_util.h"

namespace quillory::project::testing {

struct LocalRegistry {
  std::string url;      // "http://127.0.0.1:PORT/"
  std::string version;  // of the published stand-ins
};

inline const LocalRegistry& local_registry() {
  static std::once_flag once;
  static LocalRegistry reg;
  static std::string failure;
  std::call_once(once, [] {
    SpawnOptions o;
    o.program = "node";
    o.args = {repo_path("stand-ins/registry/serve.mjs"), "--exit-on-stdin-end"};
    o.in = Stdio::Pipe;
    o.out = Stdio::Pipe;
    auto started = spawn(o);
    if (!started.ok()) {
      failure = "cannot start the registry: " + started.error();
      return;
    }
    // Kept for the life of the process: its stdin end is what keeps the registry up.
    auto* child = new ChildProcess(std::move(started.value()));
    int out = child->out_fd();
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    size_t pos;
    while ((pos = text.find("REGISTRY_READY ")) == std::string::npos || text.find('\n', pos) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{out, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
        failure = "the registry did not start in time: " + text;
        return;
      }
      char buf[4096];
      ssize_t n = ::read(out, buf, sizeof buf);
      if (n <= 0) {
        failure = "the registry ended before it was ready (run scripts/setup for stand-ins/registry): " + text;
        return;
      }
      text.append(buf, static_cast<size_t>(n));
    }
    size_t start = pos + std::string("REGISTRY_READY ").size();
    json ready = json::parse(text.substr(start, text.find('\n', start) - start));
    reg.url = ready["registry"];
    reg.version = ready["version"];
    // Keep reading what it logs so it never blocks on a full pipe.
    UniqueFd drained = child->take_out();
    std::thread([fd = std::move(drained)]() mutable {
      char buf[4096];
      while (::read(fd.get(), buf, sizeof buf) > 0) {
      }
    }).detach();
  });
  if (!failure.empty()) ADD_FAILURE() << failure;
  return reg;
}

// Variables that send npm's and npx's look-ups of @ferrowyn packages to the
// registry (everything else still comes from the public one).
inline std::vector<std::pair<std::string, std::string>> registry_vars(const LocalRegistry& r,
                                                                      const std::string& npm_cache) {
  return {{"npm_config_@ferrowyn:registry", r.url}, {"npm_config_yes", "true"},   {"npm_config_cache", npm_cache},
          {"npm_config_update_notifier", "false"},  {"npm_config_fund", "false"}, {"npm_config_audit", "false"}};
}

// An npm cache kept between runs for one test process. The package store is
// shared, so public packages are fetched once; the npx folder is not: npx
// reinstalls "@ferrowyn/cli@latest" in place when another test process has
// published a newer stand-in, under that process's running npx.
inline std::string shared_npm_cache(const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(QUILLORY_BINARY_DIR);
  const fs::path own = root / ("npm-test-cache-" + name);
  fs::create_directories(root / "npm-test-cache/_cacache");
  fs::create_directories(own);
  std::error_code ec;
  if (!fs::is_symlink(own / "_cacache", ec))
    fs::create_directory_symlink("../npm-test-cache/_cacache", own / "_cacache", ec);
  return own.string();
}

// A project's server started as the page starts it (npx tsx src/index.ts) and initialized.
class ServedProject {
 public:
  ServedProject(const std::string& name, const std::string& folder) {
    id_ = mcp::mcp_connect_stdio({infos_, conns_}, {name, "npx", {"tsx", "src/index.ts"}, folder, {}}, shares_);
    if (!id_.ok()) return;
    json init = {{"protocolVersion", "2024-11-05"},
                 {"capabilities", json::object()},
                 {"clientInfo", {{"name", "quillory-test"}, {"version", "1"}}}};
    initialize = send("initialize", init);
  }
  ~ServedProject() {
    if (id_.ok()) mcp::mcp_disconnect({infos_, conns_}, id_.value());
  }
  const Result<std::string>& id() const { return id_; }
  Result<ojson> send(const std::string& method, const json& params) {
    if (!id_.ok()) return Err(id_.error());
    return mcp::mcp_send_message(conns_, {id_.value(), method, params, json(++next_id_)});
  }
  std::vector<std::string> tool_names() {
    std::vector<std::string> names;
    auto tools = send("tools/list", json::object());
    if (tools.ok())
      for (const auto& tool : tools.value()["result"]["tools"]) names.push_back(tool["name"]);
    return names;
  }
  Result<ojson> initialize = Err("not started");

 private:
  Locked<mcp::McpConnectionMap> infos_;
  Locked<mcp::StdioConnectionMap> conns_;
  mcp::ReaderShares shares_{std::make_shared<Locked<mcp::LogStore>>(), std::make_shared<Locked<mcp::DiscoveryMap>>(),
                            nullptr};
  Result<std::string> id_ = Err("not started");
  int next_id_ = 0;
};

}  // namespace quillory::project::testing
