// Real widget dev servers started through npm from the fixture project, and
// the stop sequences that end them with their process groups.
#include "widgets/widget_servers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/process.h"
#include "widgets/widget_start.h"

namespace quillory::widgets {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The servers run with this folder as their working directory, which the first test checks from
// the dev script's report.
const std::string kWidgets = std::string(QUILLORY_SOURCE_DIR) + "/tests/fixtures/widgets-project/src/widgets";

// Alive and not a zombie (orphans may wait a while for their reaper).
bool alive(pid_t pid) {
  // The line reads "pid (name) state ...", and the name may itself contain spaces or parentheses,
  // so the last ')' is the one that counts. In "42 (node) S" it is at index 8 and the state at
  // index 10. A process that is gone has no such file and counts as not alive.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

// Polls every 20 ms. The last call after the deadline catches a condition that became true during
// the final sleep.
bool eventually(const std::function<bool()>& done, milliseconds limit = milliseconds(20000)) {
  auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return done();
}

// Sets one variable for a scope. Child processes copy the environment when they are spawned, so
// the object only has to outlive the start of the server that should see it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer. An empty `old_`
    // means the variable was unset, and the destructor then removes it.
    if (const char* old = ::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Each test gets a fresh registry, report directory and log, and whatever it leaves running is
// ended in TearDown.
class WidgetServers : public ::testing::Test {
 protected:
  void SetUp() override {
    // TearDown still runs after a skip, with `dir_` empty; hence its check before the removal.
    if (!find_program("npm", "/usr/local/bin:/usr/bin:/bin")) GTEST_SKIP() << "npm not installed";
    char tmpl[] = "/tmp/quillory-widget-run-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override {
    // These processes are outside the servers' groups, so stopping the servers would not reach
    // them.
    for (pid_t pid : strays_) ::kill(pid, SIGKILL);
    testing::internal::CaptureStdout();
    (void)stop_all_widget_servers(registry_);
    testing::internal::GetCapturedStdout();
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  // Starts a server for `project` whose report lands in `report`.
  Result<ojson> start(const std::string& project, const std::string& report, uint16_t preferred = 47301) {
    // Needed only while the server is spawned; the child keeps its own copy after the old value is
    // back.
    ScopedEnv env("QUILLORY_FAKE_DEV_REPORT", report);
    testing::internal::CaptureStdout();
    auto r = spawn_widget_server(registry_, project, kWidgets, preferred);
    // Output is appended, so a test that compares the whole log has to clear it first.
    log_ += testing::internal::GetCapturedStdout();
    return r;
  }

  json wait_report(const std::string& file) {
    // A fatal assertion can't be used in a function that returns a value, so a missing report is
    // recorded here and the parse then yields a discarded value.
    EXPECT_TRUE(eventually([&] { return fs::exists(file); })) << "the fake server never reported";
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    return json::parse(ss.str(), nullptr, false);
  }

  std::string report_path(const std::string& name) const { return (dir_ / name).string(); }

  WidgetRegistry registry_;
  fs::path dir_;
  std::string log_;
  std::vector<pid_t> strays_;  // processes outside the servers' groups
};

TEST_F(WidgetServers, StartReachesTheDevScriptAndASecondStartReturnsTheSameServer) {
  const std::string report = report_path("a.json");
  auto first = start("/projects/a", report);
  ASSERT_TRUE(first.ok()) << first.error();
  const auto pid = first->at("pid").get<pid_t>();
  const auto port = first->at("port").get<uint16_t>();
  EXPECT_EQ(first->dump(), "{\"pid\":" + std::to_string(pid) + ",\"port\":" + std::to_string(port) +
                               ",\"project_path\":\"/projects/a\"}");
  // The stop sequence relies on this, because it ends the whole group and not just the one
  // process.
  EXPECT_EQ(::getpgid(pid), pid) << "the server leads its own process group";
  EXPECT_NE(log_.find("[Widgets] Currently used ports: {}\n"), std::string::npos) << log_;
  EXPECT_NE(log_.find("[Widgets] Starting dev server for /projects/a on port " + std::to_string(port) + "\n" +
                      "[Widgets] Widgets path: " + kWidgets + "\n"),
            std::string::npos)
      << log_;
  EXPECT_NE(log_.find("[Widgets] Started widget dev server (PID: " + std::to_string(pid) + ") on port " +
                      std::to_string(port) + "\n"),
            std::string::npos);

  json seen = wait_report(report);
  ASSERT_TRUE(seen.is_object());
  // The script must see the port option and nothing else of the command line that started npm.
  EXPECT_EQ(seen["argv"], json::array({"--port", std::to_string(port)}));
  // Both sides are resolved first, so that a symlink in the path doesn't count as a difference.
  EXPECT_EQ(fs::canonical(seen["cwd"].get<std::string>()), fs::canonical(kWidgets));
  EXPECT_EQ(seen["NODE_ENV"], "development");
  const std::string child_path = seen["PATH"];
  const std::string own_path = ::getenv("PATH") ? ::getenv("PATH") : "";
  // The path is searched and not compared whole, because npm puts directories of its own in front
  // for the scripts it runs.
  EXPECT_NE(child_path.find("/usr/local/bin:/usr/bin:/bin:"), std::string::npos) << child_path;
  EXPECT_NE(child_path.find("/.asdf/shims:" + own_path), std::string::npos) << child_path;

  log_.clear();
  // The preferred port 47999 has no effect, since the running server's entry is returned as it is.
  auto again = start("/projects/a", report_path("unused.json"), 47999);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->dump(), first->dump());
  EXPECT_EQ(log_, "[Widgets] Server already running for /projects/a on port " + std::to_string(port) + "\n");

  auto list = widgets_list_servers(registry_);
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->dump(), "[" + first->dump() + "]");

  // A trailing slash names another project, which must not get the same port.
  auto other = start("/projects/a/", report_path("a2.json"), port);
  ASSERT_TRUE(other.ok()) << other.error();
  // The first server's port is requested on purpose, so the search has to pass over it on account
  // of the registry.
  EXPECT_NE(other->at("port"), port);
  EXPECT_NE(log_.find("[Widgets] Port " + std::to_string(port) + " is already in use by another project"),
            std::string::npos);
}

TEST_F(WidgetServers, GroupStopEndsAServerThatIgnoresSigterm) {
  // These stay set until the end of the test, but they must be in place before start(), when the
  // child copies them.
  ScopedEnv ignore("QUILLORY_FAKE_DEV_IGNORE_TERM", "1");
  ScopedEnv detached("QUILLORY_FAKE_DEV_DETACHED", "1");
  ScopedEnv flood("QUILLORY_FAKE_DEV_FLOOD", "1");
  const std::string report = report_path("b.json");
  auto started = start("/projects/b", report, 47331);
  ASSERT_TRUE(started.ok()) << started.error();
  json seen = wait_report(report);
  // Pids as the dev script reports them; `server` need not be the pid in the registry, which
  // belongs to the group leader.
  const pid_t server = seen["pid"], grandchild = seen["grandchild"], outside = seen["detached"];
  // Noted before the next assertion, so TearDown ends this process even if the test stops there.
  strays_.push_back(outside);
  // Without this, the later checks that the processes are gone could pass for ones that never ran.
  ASSERT_TRUE(alive(server) && alive(grandchild) && alive(outside));

  testing::internal::CaptureStdout();
  auto t0 = Clock::now();
  auto r = widgets_stop_server(registry_, "/projects/b");
  auto took = Clock::now() - t0;
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(r.ok());
  // The stop must take at least 500 ms, even though this server ignores SIGTERM.
  EXPECT_GE(took, milliseconds(500));
  const std::string pid = std::to_string(started->at("pid").get<pid_t>());
  EXPECT_EQ(out, "[Widgets] Stopping widget dev server for /projects/b (port " +
                     std::to_string(started->at("port").get<int>()) + ")\n[Widgets] Killing process tree for PID " +
                     pid + "\n[Widgets] Widget dev server stopped for /projects/b\n");
  // The leader must be gone when the stop returns. Its descendants get up to five more seconds to
  // disappear.
  EXPECT_FALSE(alive(started->at("pid").get<pid_t>()));
  EXPECT_TRUE(eventually([&] { return !alive(server) && !alive(grandchild); }, milliseconds(5000)))
      << "same-group processes survived";
  EXPECT_TRUE(alive(outside)) << "a process in another session is not ours to signal";
  EXPECT_TRUE(widgets_list_servers(registry_)->empty());
}

TEST_F(WidgetServers, StopAllStopsTwoServersAndStopOfAMissingProjectOnlyLogs) {
  auto a = start("/projects/one", report_path("1.json"), 47361);
  auto b = start("/projects/two", report_path("2.json"), 47361);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a->at("port"), b->at("port"));
  // Waiting for both reports makes sure that both scripts are running before they are stopped, and
  // gives their pids for the check at the end.
  json ra = wait_report(report_path("1.json")), rb = wait_report(report_path("2.json"));

  testing::internal::CaptureStdout();
  auto missing = widgets_stop_server(registry_, "/projects/none");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Widgets] No widget server running for /projects/none\n");
  // Stopping an unknown project counts as success and leaves the two running servers alone.
  EXPECT_TRUE(missing.ok());

  testing::internal::CaptureStdout();
  auto t0 = Clock::now();
  ASSERT_TRUE(stop_all_widget_servers(registry_).ok());
  auto took = Clock::now() - t0;
  std::string out = testing::internal::GetCapturedStdout();
  // Twice the 500 ms minimum of a single stop, as when the servers are stopped one after the
  // other.
  EXPECT_GE(took, milliseconds(1000));
  // Searching backwards from position 0 can match only at the start, so this tests the first line
  // of the output.
  EXPECT_EQ(out.rfind("[Widgets] Stopping all widget dev servers (2 running)\n", 0), 0u) << out;
  EXPECT_NE(out.find("[Widgets] Stopping server for /projects/one (port " + std::to_string(a->at("port").get<int>()) +
                     ")\n[Widgets] Killing process tree for PID " + std::to_string(a->at("pid").get<int>()) + "\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("[Widgets] All 2 widget dev servers stopped\n"), std::string::npos);
  EXPECT_TRUE(widgets_list_servers(registry_)->empty());
  EXPECT_TRUE(eventually([&] { return !alive(ra["pid"]) && !alive(rb["pid"]); }, milliseconds(5000)));

  testing::internal::CaptureStdout();
  // Stopping with nothing registered succeeds too, which TearDown relies on after tests that
  // stopped their servers themselves.
  ASSERT_TRUE(stop_all_widget_servers(registry_).ok());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[Widgets] Stopping all widget dev servers (0 running)\n[Widgets] All 0 widget dev servers stopped\n");
}

TEST_F(WidgetServers, MissingWidgetsFolderAndNoPortLeaveTheRegistryUnchanged) {
  testing::internal::CaptureStdout();
  auto r = spawn_widget_server(registry_, "/projects/x", (dir_ / "missing").string(), 47301);
  // From 65436 the search has no candidates, so this start fails although the widgets folder
  // exists.
  auto none = spawn_widget_server(registry_, "/projects/x", kWidgets, 65436);
  testing::internal::GetCapturedStdout();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to start widget dev server: No such file or directory (os error 2)");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "No available port found starting from 65436");
  EXPECT_TRUE(widgets_list_servers(registry_)->empty());
}

// Puts an entry into the registry by hand whose process ends at once, to show that listing doesn't
// drop a server because it has exited.
TEST_F(WidgetServers, AnExitedServerIsStillListedAndStoppable) {
  SpawnOptions opt;
  opt.program = "true";
  // A group of its own, as a real server has, because the stop works on the group.
  opt.new_process_group = true;
  auto child = spawn(opt);
  ASSERT_TRUE(child.ok());
  // Read now, because the child is moved into the registry on the next line.
  const pid_t pid = child->pid();
  registry_.lock()->emplace("/projects/gone", WidgetServer{std::move(child.value()), 4321});
  // Gives `true` time to exit before the registry is listed.
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(widgets_list_servers(registry_)->dump(),
            "[{\"pid\":" + std::to_string(pid) + ",\"port\":4321,\"project_path\":\"/projects/gone\"}]");
  testing::internal::CaptureStdout();
  auto t0 = Clock::now();
  EXPECT_TRUE(widgets_stop_server(registry_, "/projects/gone").ok());
  // The 500 ms minimum holds even when the process has already ended.
  EXPECT_GE(Clock::now() - t0, milliseconds(500));
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(widgets_list_servers(registry_)->empty());
}

}  // namespace
}  // namespace quillory::widgets
