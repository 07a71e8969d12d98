/*
 * Runs the full diagnosis against a made-up machine and checks the JSON report it returns. The
 * machine is a temporary folder with scripts for node, npm and npx, and the npm registry is a
 * small server on the loopback address that gives one fixed status, so results do not depend on
 * the host. Tests vary which parts work and compare the single checks and the overall status.
 * Missing Node.js and npm make that status critical, while a failing tsx or network check only
 * lowers it.
 */
#include "project/diagnostics.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "project/project_test_util.h"

namespace quillory::project {
namespace {

using namespace testing;

// Answers every request on 127.0.0.1 with one fixed status.
class StatusServer {
 public:
  // The port is left at zero, so the kernel picks a free one, and `getsockname` reads it back for
  // `url()`. Listening starts before the constructor returns, so a client may connect at once and
  // wait in the queue.
  explicit StatusServer(int status) : status_(status) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      while (true) {
        int c = ::accept(fd_, nullptr, nullptr);
        // `accept` fails once the destructor shuts the socket down. The flag covers a connection
        // that slips in at the same moment.
        if (c < 0 || stop_) {
          if (c >= 0) ::close(c);
          return;
        }
        char buf[4096];
        (void)::read(c, buf, sizeof buf);
        // The length of 2 is that of the body "{}", and the announced close is carried out right
        // after the write.
        std::string reply =
            "HTTP/1.1 " + std::to_string(status_) + " X\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
        (void)::write(c, reply.data(), reply.size());
        ::close(c);
      }
    });
  }
  // The order matters: the flag is set, the shutdown wakes the blocked `accept`, and the thread is
  // joined before the descriptor is closed, so the thread can never use a number already given to
  // another file.
  ~StatusServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int status_;
  int fd_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A port nothing listens on.
std::string closed_url() {
  // The server is gone when the function returns, but its address was valid a moment ago, so a
  // connection to it is refused.
  StatusServer s(200);
  return s.url();
}

struct Machine {
  // Declared before `env`, whose initializer uses it.
  TempDir t;
  NodeEnv env = fake_env(t, t / "path-bin");
  // Until this is called the machine has no tools. With `npx_ok` false, npx exists and runs but
  // exits with 1, which stands for a missing tsx.
  void node(bool npx_ok) {
    // The tools go into a system folder of the environment, not into the inherited "path-bin", so
    // finding them needs the wider search.
    std::string bin = env.system_dirs[0];
    write_tool(bin + "/node", "v20.11.0");
    write_tool(bin + "/npm", "10.2.4");
    write_file(bin + "/npx", "#!/bin/sh\necho \"$@\" > '" + t / "npx-args" + "'\nexit " + (npx_ok ? "0" : "1") + "\n",
               0755);
  }
};

DiagnosticsOptions opts(const std::string& url) {
  DiagnosticsOptions o;
  o.registry_url = url;
  o.network_timeout = std::chrono::milliseconds(5000);
  return o;
}

TEST(Diagnostics, EverythingPresent) {
  Machine m;
  m.node(true);
  StatusServer registry(200);
  ojson r = run_diagnostics(m.env, opts(registry.url()));
  // Comparing the whole text pins the order of the keys as well as their values.
  EXPECT_EQ(dump_safe(r),
            R"({"nodejs_check":{"name":"Node.js","passed":true,"message":"Node.js v20.11.0 found","details":"node"},)"
            R"("npm_check":{"name":"npm","passed":true,"message":"npm 10.2.4 found","details":null},)"
            R"("tsx_check":{"name":"tsx","passed":true,"message":"tsx is available","details":null},)"
            R"("network_check":{"name":"Network","passed":true,"message":"npm registry is reachable","details":")" +
                registry.url() + R"("},"overall_status":"All checks passed"})");
  // npx was found through the extended search path, not the inherited one.
  EXPECT_EQ(read_all(m.t / "npx-args"), "tsx --version\n");
}

TEST(Diagnostics, Verdicts) {
  {
    Machine m;  // no Node.js: npx is never started
    // Placed on the inherited path, where it could be found, and leaves a marker file if anything
    // starts it.
    write_file(m.t / "path-bin/npx", "#!/bin/sh\ntouch '" + m.t / "npx-ran" + "'\n", 0755);
    StatusServer registry(200);
    ojson r = run_diagnostics(m.env, opts(registry.url()));
    EXPECT_EQ(dump_safe(r["nodejs_check"]),
              R"({"name":"Node.js","passed":false,"message":"Node.js not found","details":null})");
    EXPECT_EQ(r["npm_check"]["message"], "npm not found");
    EXPECT_EQ(r["tsx_check"]["message"], "tsx not found (will be installed with project dependencies)");
    EXPECT_EQ(r["network_check"]["passed"], true);
    EXPECT_EQ(r["overall_status"], "Critical issues found");
    EXPECT_FALSE(fs::exists(m.t / "npx-ran"));
  }
  // A server that answers with an error status counts as unreachable, just like one that does not
  // answer.
  for (int status : {404, 500}) {
    Machine m;
    m.node(true);
    StatusServer registry(status);
    ojson r = run_diagnostics(m.env, opts(registry.url()));
    EXPECT_EQ(dump_safe(r["network_check"]),
              R"({"name":"Network","passed":false,"message":"Cannot reach npm registry","details":")" + registry.url() +
                  "\"}");
    EXPECT_EQ(r["overall_status"], "Core functionality available");
  }
  {
    Machine m;
    m.node(false);
    // Two failed checks at once, tsx and network, still give the milder status because Node.js and
    // npm are present.
    std::string url = closed_url();
    ojson r = run_diagnostics(m.env, opts(url));
    EXPECT_EQ(r["tsx_check"]["passed"], false);
    EXPECT_EQ(r["network_check"]["details"], url);
    EXPECT_EQ(r["overall_status"], "Core functionality available");
  }
}

TEST(Diagnostics, SilentRegistryRunsIntoTheTimeLimit) {
  Machine m;
  // Accepts connections (the kernel's backlog) but never answers.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, 4);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  DiagnosticsOptions o = opts("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
  o.network_timeout = std::chrono::milliseconds(300);
  auto start = std::chrono::steady_clock::now();
  ojson r = run_diagnostics(m.env, o);
  // The bound is far above the 300 ms limit so that a slow machine passes; it only has to show
  // that the call does not wait forever.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(r["network_check"]["passed"], false);
  ::close(fd);
}

}  // namespace
}  // namespace quillory::project
