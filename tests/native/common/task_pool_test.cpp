#include "common/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace quillory;
using namespace std::chrono_literals;

namespace {

// Waits (with a generous deadline) until `ready` holds.
template <class F>
bool eventually(F ready) {
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Jobs that each wait until `n` of them are running at the same time.
struct Gathering {
  std::mutex m;
  std::condition_variable cv;
  int running = 0;
  int met = 0;
  void join(int n) {
    std::unique_lock<std::mutex> g(m);
    ++running;
    cv.notify_all();
    if (cv.wait_for(g, 20s, [&] { return running >= n; })) ++met;
  }
};

// Pools in these tests are never destroyed, as the program's is not: a thread may still be leaving one.
TaskPool& pool(size_t max_idle, std::chrono::milliseconds linger) { return *new TaskPool(max_idle, linger); }

}  // namespace

TEST(TaskPool, RunsMoreBlockingJobsAtOnceThanItKeepsIdle) {
  TaskPool& p = pool(2, 30s);
  // Two warm threads: each warm-up job waits for the other, so the second cannot go to the first's thread.
  Gathering warm_up;
  for (int i = 0; i < 2; i++) p.run([&] { warm_up.join(2); });
  ASSERT_TRUE(eventually([&] { return p.idle() == 2; }));
  EXPECT_EQ(warm_up.met, 2);

  // Every job blocks until all have started: a bounded pool would starve here.
  constexpr int kJobs = 24;
  Gathering g;
  std::atomic<int> done{0};
  for (int i = 0; i < kJobs; i++)
    p.run([&] {
      g.join(kJobs);
      ++done;
    });
  ASSERT_TRUE(eventually([&] { return done == kJobs; }));
  EXPECT_EQ(g.met, kJobs);
  // Of all those threads, only as many as it keeps stay waiting.
  ASSERT_TRUE(eventually([&] { return p.idle() == 2; }));
}

TEST(TaskPool, ReusesAFinishedThreadAndLetsItGoAfterItsWait) {
  TaskPool& p = pool(1, 200ms);
  std::mutex m;
  std::thread::id first, second;
  std::atomic<int> done{0};
  p.run([&] {
    std::lock_guard<std::mutex> g(m);
    first = std::this_thread::get_id();
    ++done;
  });
  ASSERT_TRUE(eventually([&] { return done == 1 && p.idle() == 1; }));
  p.run([&] {
    std::lock_guard<std::mutex> g(m);
    second = std::this_thread::get_id();
    ++done;
  });
  ASSERT_TRUE(eventually([&] { return done == 2; }));
  std::lock_guard<std::mutex> g(m);
  EXPECT_EQ(first, second);
  ASSERT_TRUE(eventually([&] { return p.idle() == 0; }));
}
