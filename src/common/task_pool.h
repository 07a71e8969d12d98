// Threads for work that blocks (seconds to minutes): each job gets a thread at
// once, an idle one when there is one, a new one otherwise, so the number
// running is never bounded. A few finished threads wait a while for the next
// job, which then skips the thread start.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace quillory {

class TaskPool {
 public:
  TaskPool(size_t max_idle, std::chrono::milliseconds linger) : max_idle_(max_idle), linger_(linger) {}
  TaskPool(const TaskPool&) = delete;
  // Threads hold the pool: one that has ever run a job must outlive them (the shared pool is never destroyed).
  ~TaskPool() = default;

  // Runs `job` on a thread of its own; throws std::system_error when no thread can be started.
  void run(std::function<void()> job);

  // Threads waiting for a job now.
  size_t idle() const;

  // The program's pool for task commands.
  static TaskPool& shared();

 private:
  void serve(std::function<void()> job);

  const size_t max_idle_;
  const std::chrono::milliseconds linger_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  size_t idle_ = 0;
};

}  // namespace quillory
