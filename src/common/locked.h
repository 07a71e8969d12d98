// A value behind its own mutex. Taking the lock never fails: a holder that
// breaks an invariant ends the process, so no poisoned state exists.
#pragma once

#include <mutex>
#include <utility>

namespace quillory {

template <class T>
class Locked {
 public:
  class Guard {
   public:
    Guard(std::mutex& m, T& v) : lock_(m), v_(&v) {}
    T* operator->() { return v_; }
    T& operator*() { return *v_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T* v_;
  };

  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}

  Guard lock() { return Guard(mutex_, value_); }

 private:
  std::mutex mutex_;
  T value_{};
};

}  // namespace quillory
