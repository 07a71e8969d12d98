// Watcher lifetimes under load: watchers started, replaced and dropped while
// their folders change and their debounce fires. Each case is bounded in
// rounds; the faults they look for are use after free and a handler running
// after its watcher is gone (best seen under a sanitizer build).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "file_watcher/project_watcher.h"
#include "file_watcher/watchers.h"

namespace quillory::file_watcher {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// A handle that only counts what it is asked to deliver.
class Counting : public AppHandleImpl {
 public:
  void emit(const std::string&, const json&) override { ++emitted; }
  void emit_ordered(const std::string&, const ojson&) override { ++emitted; }
  void emit_to(const std::string&, const std::string&, const json&) override { ++emitted; }
  void post(std::function<void()> fn) override { fn(); }
  void eval_in_page(const std::string&) override {}
  void focus_main_window() override {}
  std::atomic<int> emitted{0};
};

// Writes into `dir` until stopped, so every watcher meets a stream of changes.
class Writer {
 public:
  explicit Writer(fs::path dir) : dir_(std::move(dir)), thread_([this] { run(); }) {}
  ~Writer() {
    stop_ = true;
    thread_.join();
  }

 private:
  void run() {
    for (int i = 0; !stop_; ++i) {
      std::ofstream(dir_ / ("f" + std::to_string(i % 7) + ".ts")) << i;
      if (i % 5 == 0) {
        std::error_code ec;
        fs::create_directories(dir_ / ("d" + std::to_string(i % 3)) / "x", ec);
        fs::remove_all(dir_ / ("d" + std::to_string((i + 1) % 3)), ec);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  fs::path dir_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class WatcherLifetime : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quillory-watch-life-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    fs::create_directories(root_ / "src");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_;
};

TEST_F(WatcherLifetime, NoHandlerCallOutlivesADroppedWatcher) {
  Writer writer(root_ / "src");
  for (int round = 0; round < 60; ++round) {
    auto dropped = std::make_shared<std::atomic<bool>>(false);
    auto late = std::make_shared<std::atomic<int>>(0);
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto created = create_debouncer(
        [dropped, late, calls](const DebounceResult&) {
          ++*calls;
          // A slow handler widens the window in which the drop meets it.
          std::this_thread::sleep_for(milliseconds(2));
          if (*dropped) ++*late;
        },
        milliseconds(1));
    ASSERT_TRUE(created.ok()) << created.error();
    {
      ProjectWatcher w = std::move(created.value());
      ASSERT_TRUE(add_watch(w, (root_ / "src").string(), true).ok());
      std::this_thread::sleep_for(milliseconds(round % 6));
    }
    *dropped = true;
    std::this_thread::sleep_for(milliseconds(1));
    EXPECT_EQ(*late, 0) << "round " << round;
  }
}

TEST_F(WatcherLifetime, RegistryStartsAndStopsWhileFilesChange) {
  auto app = std::make_shared<Counting>();
  HandleSlot handle;
  handle.lock()->emplace(app);
  WatcherRegistry registry;
  const std::string a = root_.string();
  const std::string b = (root_ / "src").string();  // a second project inside the first

  std::vector<std::string> failures;
  testing::internal::CaptureStdout();
  {
    Writer writer(root_ / "src");
    // The page restarting watchers on reconnect against the window-close clean-up.
    std::thread stopper([&] {
      for (int i = 0; i < 40; ++i) {
        (void)stop_all_watchers(registry);
        std::this_thread::sleep_for(milliseconds(3));
      }
    });
    for (int i = 0; i < 80; ++i) {
      const std::string& p = i % 3 == 0 ? b : a;
      auto r = start_file_watcher(registry, handle, p);
      if (!r.ok()) failures.push_back(r.error());
      if (i % 4 == 1) (void)stop_file_watcher(registry, p);
      std::this_thread::sleep_for(milliseconds(1));
    }
    stopper.join();
  }
  (void)stop_all_watchers(registry);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_TRUE(get_watched_projects(registry).empty());
}

}  // namespace
}  // namespace quillory::file_watcher
