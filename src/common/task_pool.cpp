#include "common/task_pool.h"

#include <thread>

namespace quillory {

void TaskPool::run(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> g(m_);
    // Each queued job has an idle thread of its own to take it.
    if (idle_ > jobs_.size()) {
      jobs_.push_back(std::move(job));
      cv_.notify_one();
      return;
    }
  }
  std::thread([this, job = std::move(job)]() mutable { serve(std::move(job)); }).detach();
}

void TaskPool::serve(std::function<void()> job) {
  while (true) {
    job();
    job = nullptr;  // its captures go before the thread waits
    std::unique_lock<std::mutex> g(m_);
    if (idle_ >= max_idle_) return;
    ++idle_;
    bool got = cv_.wait_for(g, linger_, [&] { return !jobs_.empty(); });
    --idle_;
    if (!got) return;
    job = std::move(jobs_.front());
    jobs_.pop_front();
  }
}

size_t TaskPool::idle() const {
  std::lock_guard<std::mutex> g(m_);
  return idle_;
}

TaskPool& TaskPool::shared() {
  // Never destroyed: idle threads may still wait on it while the process exits.
  static TaskPool* pool = new TaskPool(4, std::chrono::seconds(30));
  return *pool;
}

}  // namespace quillory
