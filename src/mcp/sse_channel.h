// What passes between a legacy SSE connection's reader thread and the
// commands that wait for answers on its stream.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/json_util.h"
#include "common/result.h"

namespace quillory::mcp {

// What a call on a connection whose stream has ended answers, and the cause
// the page is told when the stream ends by itself.
inline constexpr const char* kSseChannelClosed = "SSE channel closed";

// The requests waiting on one connection's stream, and the hand-over of
// each answer to the one whose id it carries. The reader thread delivers;
// any number of requests wait side by side, each with its own deadline.
class SseAnswers {
 public:
  struct Waiter {
    std::optional<json> id;         // none: the first answer no other request claims
    std::string unreadable_prefix;  // before the reader's fault, for a message that does not read
    uint64_t since = 0;             // messages read before it was registered
    std::optional<Result<ojson>> outcome;
  };

  // Registered before its POST, so an answer that comes at once finds it.
  // False when the stream has already ended.
  bool add(Waiter& w);
  void remove(Waiter& w);
  // The answer, its members in the order the server sent them; at the deadline `timeout_text`; when the stream ends,
  // the reason it ended with, else `closed_text`. A message that did not read and was the last one read since `w` was
  // added turns either failure into its fault.
  Result<ojson> wait(Waiter& w, std::chrono::steady_clock::time_point deadline, const std::string& timeout_text,
                     const std::string& closed_text);

  // From the reader. An answer goes to the waiter with its id; false when
  // nobody waits for it.
  bool deliver(ojson message);
  // A message of the server's own (a request, a notification) was read.
  void read_other();
  // A message that does not read: it ends the waiter whose id it names, or
  // is remembered as the last one read.
  void unreadable(std::string_view data, const std::string& fault);
  // The stream has ended; `reason` replaces the waiters' closed text.
  void close(std::optional<std::string> reason = std::nullopt);

 private:
  std::optional<std::string> unread_fault_for(const Waiter& w) const;
  std::mutex m_;
  std::condition_variable cv_;
  std::list<Waiter*> waiters_;
  uint64_t read_ = 0;
  std::optional<std::pair<uint64_t, std::string>> last_unread_;
  bool closed_ = false;
  std::optional<std::string> reason_;
};

// One-shot hand-over of the announced endpoint: only the first value counts,
// and the waiting side learns when the reader ended without one.
class EndpointSlot {
 public:
  void offer(const std::string& value) {
    std::lock_guard<std::mutex> g(m_);
    if (value_ || closed_) return;
    value_ = value;
    cv_.notify_all();
  }
  void close() {
    std::lock_guard<std::mutex> g(m_);
    closed_ = true;
    cv_.notify_all();
  }
  enum class Status { Value, Timeout, Closed };
  Status wait(std::chrono::steady_clock::time_point deadline, std::string& out) {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait_until(g, deadline, [&] { return value_.has_value() || closed_; });
    if (value_) {
      out = *value_;
      return Status::Value;
    }
    return closed_ ? Status::Closed : Status::Timeout;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::optional<std::string> value_;
  bool closed_ = false;
};

// Tells once that a connection's stream ended by itself: only after the
// connection was registered, and never once it was disconnected. `announce`
// runs under the lock, so it must not block (posting an event is fine); that
// way nothing is told after withdraw() returns.
class StreamEndNotice {
 public:
  using Announce = std::function<void(const std::string& cause)>;
  explicit StreamEndNotice(Announce announce) : announce_(std::move(announce)) {}

  // From the reader, when its stream ended or failed without being stopped.
  void ended(const std::string& cause) {
    std::lock_guard<std::mutex> g(m_);
    if (ended_) return;
    ended_ = true;
    cause_ = cause;
    tell_locked();
  }
  // Once the connection is registered; an end seen before is told now.
  void arm() {
    std::lock_guard<std::mutex> g(m_);
    armed_ = true;
    tell_locked();
  }
  // At disconnect.
  void withdraw() {
    std::lock_guard<std::mutex> g(m_);
    withdrawn_ = true;
  }

 private:
  void tell_locked() {
    if (!armed_ || !ended_ || withdrawn_ || told_) return;
    told_ = true;
    if (announce_) announce_(cause_);
  }
  std::mutex m_;
  Announce announce_;
  std::string cause_;
  bool armed_ = false;
  bool ended_ = false;
  bool withdrawn_ = false;
  bool told_ = false;
};

}  // namespace quillory::mcp
