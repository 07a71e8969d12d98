// Node fixture servers for the HTTP tests: started as real child processes,
// each prints its port as the first line of stdout and ends when its stdin
// closes (and is killed and reaped when the test is done with it).
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/http_client.h"
#include "common/json_util.h"
#include "common/process.h"

namespace quillory::testing {

class NodeFixture {
 public:
  // `script` is relative to tests/fixtures.
  explicit NodeFixture(const std::string& script, std::vector<std::string> args = {}) {
    SpawnOptions o;
    o.program = "node";
    o.args = {std::string(QUILLORY_SOURCE_DIR) + "/tests/fixtures/" + script};
    for (auto& a : args) o.args.push_back(a);
    o.cwd = std::string(QUILLORY_SOURCE_DIR) + "/tests/fixtures";
    o.in = Stdio::Pipe;
    o.out = Stdio::Pipe;
    auto child = spawn(o);
    if (!child) {
      ADD_FAILURE() << "cannot start node " << script << ": " << child.error();
      return;
    }
    child_ = std::move(*child);
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{child_->out_fd(), POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buf[256];
      ssize_t n = ::read(child_->out_fd(), buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) ADD_FAILURE() << "fixture " << script << " printed no port: " << line;
  }
  ~NodeFixture() {
    if (!child_) return;
    (void)child_->take_in();  // EOF on stdin: the fixture exits by itself
    child_->kill(SIGKILL);
    child_->wait();
  }
  NodeFixture(const NodeFixture&) = delete;
  NodeFixture& operator=(const NodeFixture&) = delete;

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return base() + path; }

  // The fixture's record of what it received (GET /__requests), never proxied.
  json requests() const {
    HttpRequest r;
    r.url = url("/__requests");
    r.proxy = ProxyMode::None;
    auto res = http_fetch(r);
    if (!res) return json::array();
    return json::parse(res->body, nullptr, false);
  }
  void reset() const { post("/__reset"); }
  // An empty POST to one of the fixture's own paths, never proxied.
  void post(const std::string& path) const {
    HttpRequest r;
    r.method = "POST";
    r.url = url(path);
    r.proxy = ProxyMode::None;
    (void)http_fetch(r);
  }

 private:
  std::optional<ChildProcess> child_;
  int port_ = 0;
};

// Sets or clears environment variables for one scope and puts the old values back.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, std::optional<std::string>>> vars) {
    for (const auto& [k, v] : vars) {
      const char* old = ::getenv(k);
      saved_.emplace_back(k, old ? std::optional<std::string>(old) : std::nullopt);
      if (v)
        ::setenv(k, v->c_str(), 1);
      else
        ::unsetenv(k);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// No proxy variable at all, for tests that must not be disturbed by the machine's.
inline ScopedEnv no_proxy_env() {
  return ScopedEnv{{"http_proxy", std::nullopt},  {"HTTP_PROXY", std::nullopt}, {"https_proxy", std::nullopt},
                   {"HTTPS_PROXY", std::nullopt}, {"all_proxy", std::nullopt},  {"ALL_PROXY", std::nullopt},
                   {"no_proxy", std::nullopt},    {"NO_PROXY", std::nullopt}};
}

// Header names a fixture recorded for one request (rawHeaders alternates name, value).
inline std::vector<std::string> header_names(const json& record) {
  std::vector<std::string> out;
  const auto& raw = record["rawHeaders"];
  for (size_t i = 0; i + 1 < raw.size(); i += 2) out.push_back(raw[i].get<std::string>());
  return out;
}
inline std::optional<std::string> recorded_header(const json& record, const std::string& name) {
  const auto& raw = record["rawHeaders"];
  std::optional<std::string> found;
  for (size_t i = 0; i + 1 < raw.size(); i += 2) {
    std::string n = raw[i].get<std::string>();
    for (auto& c : n) c = static_cast<char>(::tolower(static_cast<unsigned char>(c)));
    if (n == name) found = raw[i + 1].get<std::string>();
  }
  return found;
}

// One raw recording fixture per test suite, reset before each test.
class RawFixtureSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    http_global_init();
    raw_ = new NodeFixture("mcp/http-raw-server.mjs");
  }
  static void TearDownTestSuite() {
    delete raw_;
    raw_ = nullptr;
  }
  void SetUp() override { raw_->reset(); }
  static inline NodeFixture* raw_ = nullptr;
};

}  // namespace quillory::testing
