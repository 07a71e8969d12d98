// Project watchers on temporary folders, reporting through a recording handle.
#include "file_watcher/watchers.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "file_watcher/project_watcher.h"

namespace quillory::file_watcher {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Runs the project watcher registry on real temporary folders and checks which changes are
// reported, how they are batched, and what starts and stops print and leave behind. The fixture
// puts a recording handle into the slot that a start receives; each event is stored under a mutex
// with its arrival time, and the tests poll copies of that list against a deadline. Since a
// missing event can't be waited for, tests write a fence file after the unwanted changes and then
// compare the whole record. Clean-up stops the watchers before it deletes the folder they watch.
class Recording : public AppHandleImpl {
 public:
  void emit(const std::string& event, const json& payload) override { emit_ordered(event, ojson(payload)); }
  void emit_ordered(const std::string& event, const ojson& payload) override {
    // Watcher threads may add events while the test thread reads them, so both sides take this
    // lock.
    std::lock_guard<std::mutex> g(m_);
    events_.push_back({event, payload, Clock::now()});
  }
  void emit_to(const std::string&, const std::string& e, const json& p) override { emit(e, p); }
  // Runs the task at once on the calling thread, so nothing here depends on a main loop.
  void post(std::function<void()> fn) override { fn(); }
  void eval_in_page(const std::string&) override {}
  void focus_main_window() override {}

  struct Event {
    std::string name;
    ojson payload;
    // Taken from the steady clock, so a test can subtract its own time points from it.
    Clock::time_point at;
  };
  // Hands out a copy, so callers can loop over it without holding the lock while new events
  // arrive.
  std::vector<Event> events() {
    std::lock_guard<std::mutex> g(m_);
    return events_;
  }
  // Every changed path reported so far.
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (auto& e : events()) {
      // A path reported in two batches is listed twice, which lets an exact comparison of the list
      // catch repeats.
      for (auto& p : e.payload["changedFiles"]) out.push_back(p);
    }
    return out;
  }

 private:
  std::mutex m_;
  std::vector<Event> events_;
};

// Polls every 10 ms and returns as soon as the condition holds, so the long default limit costs
// time only on failure. The check after the loop counts a condition that became true during the
// last sleep.
bool eventually(const std::function<bool()>& done, milliseconds limit = milliseconds(10000)) {
  auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return done();
}

// Linux lists one entry per live thread of the process here, so comparing two counts shows threads
// started or left over.
std::size_t thread_count() {
  std::size_t n = 0;
  for (auto& e : fs::directory_iterator("/proc/self/task")) {
    (void)e;
    ++n;
  }
  return n;
}

class Watchers : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/quillory-watch-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    handle_.lock()->emplace(app_);
  }
  void TearDown() override {
    // This also runs after a failed assertion has ended a test early, so watchers still running
    // are stopped here; the capture keeps their message out of the test output.
    testing::internal::CaptureStdout();
    (void)stop_all_watchers(registry_);
    testing::internal::GetCapturedStdout();
    // The replacement is set outside the fixture object and would otherwise carry over into the
    // next test.
    set_add_watch_for_tests(nullptr);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string at(const std::string& rel) const { return (root_ / rel).string(); }
  // Appends, so writing the same file again is a further change to it. The parent folder must
  // exist, since a failed open goes unnoticed.
  void write(const std::string& rel, const std::string& text = "x") const {
    std::ofstream(root_ / rel, std::ios::app) << text;
  }
  Result<void> start(const std::string& path) {
    testing::internal::CaptureStdout();
    auto r = start_file_watcher(registry_, handle_, path);
    // Adds to the log instead of replacing it, so a test can look at the output of several starts
    // together.
    log_ += testing::internal::GetCapturedStdout();
    return r;
  }
  // Writes a relevant file and waits for it: every change made before it has
  // been judged by then, since earlier changes come due no later.
  void fence(const std::string& rel) {
    write(rel);
    ASSERT_TRUE(eventually([&] {
      auto p = app_->paths();
      return std::find(p.begin(), p.end(), at(rel)) != p.end();
    })) << "the fence file was never reported";
  }

  fs::path root_;
  std::shared_ptr<Recording> app_ = std::make_shared<Recording>();
  HandleSlot handle_;
  WatcherRegistry registry_;
  std::string log_;
};

TEST_F(Watchers, WithoutSrcOnlyDirectEntriesOfTheProjectAreReported) {
  fs::create_directories(root_ / "sub");
  ASSERT_TRUE(start(root_.string()).ok());
  EXPECT_EQ(log_, "[FileWatcher] Watching project root: " + root_.string() +
                      "\n[FileWatcher] Started watching project: " + root_.string() + "\n");
  write("sub/index.ts");
  fence("package.json");
  auto events = app_->events();
  // The write in sub came before the fence, so a single event naming only package.json shows that
  // it was left out and not merely late.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "mcp-file-changed");
  EXPECT_EQ(events[0].payload["changedFiles"], ojson::array({at("package.json")}));
  EXPECT_EQ(events[0].payload["projectPath"], root_.string());
}

TEST_F(Watchers, FoldersMadeLaterInsideSrcAreWatchedAndLinksAreNotFollowed) {
  fs::create_directories(root_ / "src");
  fs::create_directory_symlink(root_ / "src", root_ / "src" / "loop");  // would recurse forever if followed
  ASSERT_TRUE(start(root_.string()).ok());
  // Searching backwards from position 0 can match only at the start, so this asks whether the log
  // begins with the line.
  EXPECT_EQ(log_.rfind("[FileWatcher] Watching src directory: " + at("src") + "\n", 0), 0u) << log_;
  // The file lands at once, before the new folder's watch can exist.
  fs::create_directories(root_ / "src" / "tools" / "deep");
  write("src/tools/deep/a.ts");
  ASSERT_TRUE(eventually([&] {
    auto p = app_->paths();
    return std::find(p.begin(), p.end(), at("src/tools/deep/a.ts")) != p.end();
  }));
  // And later changes in it arrive through its own watch.
  write("src/tools/deep/b.ts");
  fence("src/tools/deep/b.ts");
}

TEST_F(Watchers, ThreeQuickWritesGiveOneBatchAfterTheQuietPeriod) {
  fs::create_directories(root_ / "src");
  ASSERT_TRUE(start(root_.string()).ok());
  for (int i = 0; i < 3; ++i) {
    write("src/index.ts", std::to_string(i));
    std::this_thread::sleep_for(milliseconds(60));
  }
  // Taken after the last 60 ms pause, so the 400 ms checked below mean at least 460 ms since the
  // third write.
  auto last_write = Clock::now();
  ASSERT_TRUE(eventually([&] { return !app_->events().empty(); }));
  std::this_thread::sleep_for(milliseconds(700));  // nothing else may follow
  auto events = app_->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload["changedFiles"], ojson::array({at("src/index.ts")}));
  EXPECT_GE(events[0].at - last_write, milliseconds(400));
}

TEST_F(Watchers, DependencyNoiseAndReadingFilesGiveNoEvent) {
  fs::create_directories(root_ / "src" / "widgets" / "node_modules" / "pkg");
  // Written before the start, so it is no change to report; it exists only to be read below.
  write("src/index.ts");
  ASSERT_TRUE(start(root_.string()).ok());
  write("src/widgets/node_modules/pkg/index.js");
  write("package-lock.json");
  fs::create_directories(root_ / "src" / "widgets" / "node_modules" / "later");
  write("src/widgets/node_modules/later/index.js");
  {
    // A dev server or compiler reading sources is no change.
    std::ifstream in(root_ / "src" / "index.ts");
    std::string text;
    std::getline(in, text);
    for (auto& e : fs::recursive_directory_iterator(root_ / "src")) (void)e;
  }
  std::this_thread::sleep_for(milliseconds(100));
  fence("src/fence.ts");
  // Leaves time for a second batch, so the exact comparison catches noise that arrives after the
  // fence as well as noise in its batch.
  std::this_thread::sleep_for(milliseconds(600));
  EXPECT_EQ(app_->paths(), std::vector<std::string>{at("src/fence.ts")});
}

TEST_F(Watchers, RegistryCommands) {
  const std::string p = root_.string();
  ASSERT_TRUE(start(p).ok());
  ASSERT_TRUE(start(p).ok());
  const std::string started = "[FileWatcher] Started watching project: " + p + "\n";
  // The first and last positions differ only if the line occurs at least twice.
  EXPECT_NE(log_.find(started), log_.rfind(started)) << "logged once per start";
  EXPECT_EQ(get_watched_projects(registry_), std::vector<std::string>{p});
  EXPECT_TRUE(is_watching_project(registry_, p));
  // Projects are looked up by the exact text of the path: with a trailing slash it counts as
  // another project, and stopping that one below succeeds without printing anything.
  EXPECT_FALSE(is_watching_project(registry_, p + "/"));
  // The replaced watcher is gone: one change, one event.
  fence("package.json");
  std::this_thread::sleep_for(milliseconds(600));
  // If the first watcher were still running, the same write would be reported a second time within
  // the wait.
  EXPECT_EQ(app_->events().size(), 1u);

  testing::internal::CaptureStdout();
  EXPECT_TRUE(stop_file_watcher(registry_, p + "/").ok());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(stop_file_watcher(registry_, p).ok());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[FileWatcher] Stopped watching project: " + p + "\n");
  EXPECT_TRUE(get_watched_projects(registry_).empty());

  ASSERT_TRUE(start(p).ok());
  testing::internal::CaptureStdout();
  auto n = stop_all_watchers(registry_);
  // Stopping an empty registry is no error: it returns 0 and still prints its line.
  auto n0 = stop_all_watchers(registry_);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[FileWatcher] Stopped watching 1 projects\n[FileWatcher] Stopped watching 0 projects\n");
  ASSERT_TRUE(n.ok() && n0.ok());
  EXPECT_EQ(n.value(), 1u);
  EXPECT_EQ(n0.value(), 0u);
}

TEST_F(Watchers, StartFailuresLeaveNothingBehind) {
  const std::size_t threads = thread_count();
  auto missing = start(at("nope"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Project path does not exist: " + at("nope"));

  HandleSlot empty;
  auto no_handle = start_file_watcher(registry_, empty, root_.string());
  ASSERT_FALSE(no_handle.ok());
  EXPECT_EQ(no_handle.error(), "App handle not set");

  // The system's watch limit reached inside src.
  fs::create_directories(root_ / "src" / "a" / "b");
  // Fails as the system call does at its limit, with -1 and ENOSPC, which is error 28 on Linux.
  // The test matches src/a and src/a/b but not src itself, so the failure strikes inside the tree.
  set_add_watch_for_tests([](int fd, const char* path, uint32_t mask) {
    if (std::string(path).find("/src/a") != std::string::npos) {
      errno = ENOSPC;
      return -1;
    }
    return ::inotify_add_watch(fd, path, mask);
  });
  auto limit = start(root_.string());
  ASSERT_FALSE(limit.ok());
  EXPECT_EQ(limit.error(), "Failed to watch src directory: No space left on device (os error 28)");
  EXPECT_TRUE(get_watched_projects(registry_).empty());
  EXPECT_EQ(thread_count(), threads) << "a failed start ends the threads it made";
}

TEST_F(Watchers, AFolderRemovedDuringTheStartScanIsSkipped) {
  // A build tool's scratch folders come and go: one listed in src but gone
  // by the time its watch is added, and one replaced by a file.
  fs::create_directories(root_ / "src" / "gone" / "deeper");
  fs::create_directories(root_ / "src" / "swapped");
  // Each change happens just before the real call, so the scan has already listed the folder and
  // the system then meets a missing path or a plain file.
  set_add_watch_for_tests([](int fd, const char* path, uint32_t mask) {
    const std::string p(path);
    std::error_code ec;
    if (p.ends_with("/src/gone")) fs::remove_all(p, ec);
    if (p.ends_with("/src/swapped")) {
      fs::remove(p, ec);
      std::ofstream(p) << "now a file";
    }
    return ::inotify_add_watch(fd, path, mask);
  });
  auto r = start(root_.string());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(is_watching_project(registry_, root_.string()));
  // A successful start alone would not show that src is still watched after the two skipped
  // folders.
  fence("src/index.ts");
}

TEST_F(Watchers, DroppingAWatcherEndsItsThreads) {
  const std::size_t threads = thread_count();
  ASSERT_TRUE(start(root_.string()).ok());
  // One running watcher accounts for exactly two threads.
  EXPECT_EQ(thread_count(), threads + 2);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(stop_file_watcher(registry_, root_.string()).ok());
  testing::internal::GetCapturedStdout();
  // Counted without polling, so the stop must have ended both threads before it returned.
  EXPECT_EQ(thread_count(), threads);
}

}  // namespace
}  // namespace quillory::file_watcher
