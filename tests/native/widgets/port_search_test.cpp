// The port search and the widget search path, without children.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "common/unique_fd.h"
#include "widgets/widget_start.h"

namespace quillory::widgets {
namespace {

namespace fs = std::filesystem;

// One row of the search table; an empty `expected` means that the search must find no port.
struct PortCase {
  const char* name;
  uint16_t preferred;
  std::set<uint16_t> used;   // other projects' ports
  std::set<uint16_t> taken;  // ports the probe reports busy
  std::optional<uint16_t> expected;
};

TEST(FindWidgetPort, Table) {
  // The 100 ports from 65435 to 65534, which are all the candidates of the highest start that
  // still has any.
  std::set<uint16_t> all_taken;
  for (uint32_t p = 65435; p <= 65534; ++p) all_taken.insert(static_cast<uint16_t>(p));
  // Reserved ports are skipped unless they are the preferred one. With 2999 preferred and busy,
  // 3000 is passed over as reserved and 3001 is chosen; with 3000 preferred, 3000 itself is tried.
  const PortCase cases[] = {
      {"preferred reserved port is tried", 3000, {}, {}, 3000},
      {"later reserved port is skipped", 2999, {}, {2999}, 3001},
      {"3001..3004 busy: 3005 reserved, 3006 chosen", 3001, {}, {3001, 3002, 3003, 3004}, 3006},
      {"other project's port skipped", 4000, {4000}, {}, 4001},
      {"highest start still has 100 candidates", 65435, {}, {}, 65435},
      {"last candidate is 65534",
       65435,
       {},
       [] {
         std::set<uint16_t> s;
         // Stops one short of 65534, so only the hundredth candidate, 65435 + 99, is left free.
         for (uint32_t p = 65435; p < 65534; ++p) s.insert(static_cast<uint16_t>(p));
         return s;
       }(),
       65534},
      {"all 100 busy", 65435, {}, all_taken, std::nullopt},
      {"65436 has no candidates", 65436, {}, {}, std::nullopt},
      {"65535 has no candidates", 65535, {}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<uint16_t> probed;
    auto probe = [&](uint16_t p) {
      // Records each port asked about, so the checks below can judge the path of the search and
      // not just its result.
      probed.push_back(p);
      return c.taken.count(p) == 0;
    };
    testing::internal::CaptureStdout();
    auto got = find_widget_port(c.preferred, c.used, probe);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, c.expected) << c.name;
    // Ports of other projects must be ruled out before the probe, because such a port can look
    // free on the socket level while its server is not listening yet.
    for (auto p : probed) {
      EXPECT_EQ(c.used.count(p), 0u) << c.name << ": used port " << p << " was socket-tested";
      EXPECT_TRUE(p == c.preferred || !is_reserved_widget_port(p)) << c.name << ": reserved " << p << " probed";
      EXPECT_LE(p, 65534) << c.name;
    }
    // A hundred candidates from 65436 would end at 65535, one past the limit, so the search must
    // give up before it probes anything.
    if (c.preferred >= 65436) {
      EXPECT_TRUE(probed.empty()) << c.name;
    }
  }
}

// Walks through the three reasons for a skip in one search: 2999 belongs to another project, 3000
// is reserved and 3001 fails the probe, which leaves 3002. Each reason has its own wording.
TEST(FindWidgetPort, LogLines) {
  testing::internal::CaptureStdout();
  auto got = find_widget_port(2999, {2999}, [](uint16_t p) { return p != 3001; });
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(got, 3002);
  EXPECT_EQ(out,
            "[Widgets] Port 2999 is already in use by another project, trying next...\n"
            "[Widgets] Port 3000 is reserved, trying next...\n"
            "[Widgets] Port 3001 is in use by another process, trying next...\n");
}

// A listener on `address` at a port the kernel picked; the port is returned.
UniqueFd listen_on(const char* address, uint16_t port, uint16_t* chosen) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &addr.sin_addr);
  // On failure the caller gets an empty descriptor and `chosen` is left as it was, so the
  // descriptor must be checked first.
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd.get(), 16) != 0) {
    return UniqueFd();
  }
  // After a bind to port 0 only the socket knows the real port, so it is read back into `addr`.
  socklen_t len = sizeof addr;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  *chosen = ntohs(addr.sin_port);
  return fd;
}

// Uses the real probe against a live listener, once on loopback and once on the wildcard address,
// since a dev server may be bound to either.
TEST(FindWidgetPort, RealListenerOnEitherAddressCountsAsBusy) {
  for (const char* address : {"127.0.0.1", "0.0.0.0"}) {
    uint16_t port = 0;
    UniqueFd held = listen_on(address, 0, &port);
    ASSERT_GE(held.get(), 0);
    ASSERT_LT(port, 65535);
    EXPECT_FALSE(port_is_free(port)) << address;
    testing::internal::CaptureStdout();
    auto got = find_widget_port(port, {}, port_is_free);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(got.has_value()) << address;
    // Only "higher" is required, not the next port, because other processes on the machine may
    // hold some of the ports in between.
    EXPECT_GT(*got, port) << address;
    EXPECT_NE(out.find("[Widgets] Port " + std::to_string(port) + " is in use by another process, trying next..."),
              std::string::npos);
    // Closes the listener. It never had a connection that could linger on the port.
    held.reset();
    EXPECT_TRUE(port_is_free(port)) << address << ": a closed listener leaves the port usable";
  }
}

// A throwaway directory that plays a home directory and is removed with its contents at the end of
// the scope.
class TempTree {
 public:
  TempTree() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/quillory-widgets-XXXXXX";
    root_ = ::mkdtemp(tmpl);
  }
  ~TempTree() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string str() const { return root_.string(); }
  void dir(const std::string& rel) const { fs::create_directories(root_ / rel); }
  void file(const std::string& rel) const {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << "x";
  }

 private:
  fs::path root_;
};

// The node folder that holds bin/node leads the path. Of the nvm versions only v20.11.0, the
// newest, is listed, and the folder "other" is ignored. Entries such as .volta/bin appear although
// this tree lacks them.
TEST(WidgetSearchPath, FullHome) {
  TempTree home;
  home.dir(".local/share/quillory/node/broken");  // no bin/node: passed over
  home.file(".local/share/quillory/node/node-v20.1.0-linux-x64/bin/node");
  home.dir(".nvm/versions/node/v18.19.1/bin");
  home.dir(".nvm/versions/node/v20.11.0/bin");
  home.dir(".nvm/versions/node/other");
  home.dir(".local/share/fnm/node-versions/v19.0.0/installation/bin");
  const std::string h = home.str();
  testing::internal::CaptureStdout();
  // The third value yields "/opt/n/bin", placed ahead of the home's own "n/bin", and the fourth is
  // appended unchanged at the very end.
  std::string path = build_widget_search_path({h, h, std::string("/opt/n"), "/own/bin:/more"});
  std::string out = testing::internal::GetCapturedStdout();
  const std::string expected =
      h + "/.local/share/quillory/node/node-v20.1.0-linux-x64/bin:/usr/local/bin:/usr/bin:/bin:" + h +
      "/.nvm/versions/node/v20.11.0/bin:" + h + "/.local/share/fnm:" + h +
      "/.local/share/fnm/node-versions/v19.0.0/installation/bin:" + h + "/.volta/bin:" + h + "/.npm-global/bin:" + h +
      "/.local/bin:/snap/bin:/home/linuxbrew/.linuxbrew/bin:" + h + "/.linuxbrew/bin:/opt/n/bin:" + h + "/n/bin:" + h +
      "/.asdf/shims:/own/bin:/more";
  EXPECT_EQ(path, expected);
  EXPECT_EQ(out, "[Widgets] Found nvm node at: " + h + "/.nvm/versions/node/v20.11.0/bin\n" +
                     "[Widgets] Linux Node.js paths added\n[Widgets] Enhanced PATH: " + expected + "\n");
}

TEST(WidgetSearchPath, HomeUnsetAndNewestNvmWithoutBin) {
  TempTree account_home;  // what the user database gives
  account_home.file(".local/share/quillory/node/v20/bin/node");
  testing::internal::CaptureStdout();
  std::string path = build_widget_search_path({"", account_home.str(), std::nullopt, ""});
  testing::internal::GetCapturedStdout();
  // The node folder is found through the account's home, but the other home entries are built on
  // the empty first value and so begin at "/". The trailing colon comes from the empty last value.
  EXPECT_EQ(path, account_home.str() +
                      "/.local/share/quillory/node/v20/bin:/usr/local/bin:/usr/bin:/bin:/.local/share/fnm:/.volta/bin:"
                      "/.npm-global/bin:/.local/bin:/snap/bin:/home/linuxbrew/.linuxbrew/bin:/.linuxbrew/bin:/n/bin:"
                      "/.asdf/shims:");

  TempTree home;
  home.dir(".nvm/versions/node/v18.0.0/bin");
  home.dir(".nvm/versions/node/v22.0.0");  // newest, no bin: no nvm entry at all
  testing::internal::CaptureStdout();
  path = build_widget_search_path({home.str(), home.str(), std::nullopt, "/p"});
  std::string out = testing::internal::GetCapturedStdout();
  // The newest version alone decides: v18.0.0 does have a bin folder but isn't used in its place.
  EXPECT_EQ(path.find(".nvm"), std::string::npos) << path;
  EXPECT_EQ(out.find("Found nvm node"), std::string::npos);
}

}  // namespace
}  // namespace quillory::widgets
