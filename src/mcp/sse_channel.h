// The bounded hand-over from an SSE reader thread to the commands that wait
// for answers. Either side may go away: the reader closes the sending side when
// it ends; the connection closes the receiving side when it is dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace quillory::mcp {

// What a call on a connection whose stream has ended answers, and the cause
// the page is told when the stream ends by itself.
inline constexpr const char* kSseChannelClosed = "SSE channel closed";

class SseChannel {
 public:
  explicit SseChannel(size_t capacity) : capacity_(capacity) {}

  enum class SendResult { Sent, ReceiverGone, SenderClosed };
  // Waits while the channel is full.
  SendResult send(std::string message) {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait(g, [&] { return q_.size() < capacity_ || receiver_closed_ || sender_closed_; });
    if (receiver_closed_) return SendResult::ReceiverGone;
    if (sender_closed_) return SendResult::SenderClosed;
    q_.push_back(std::move(message));
    cv_.notify_all();
    return SendResult::Sent;
  }

  enum class RecvStatus { Message, Timeout, Closed };
  struct Received {
    RecvStatus status;
    std::string message;
  };
  // Messages already queued are still handed out after the sender closed.
  Received receive(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> g(m_);
    bool woke = cv_.wait_until(g, deadline, [&] { return !q_.empty() || sender_closed_; });
    if (!q_.empty()) {
      std::string msg = std::move(q_.front());
      q_.pop_front();
      cv_.notify_all();
      return {RecvStatus::Message, std::move(msg)};
    }
    if (!woke) return {RecvStatus::Timeout, {}};
    return {RecvStatus::Closed, {}};
  }

  void close_sender() {
    std::lock_guard<std::mutex> g(m_);
    sender_closed_ = true;
    cv_.notify_all();
  }
  void close_receiver() {
    std::lock_guard<std::mutex> g(m_);
    receiver_closed_ = true;
    q_.clear();
    cv_.notify_all();
  }
  size_t size() {
    std::lock_guard<std::mutex> g(m_);
    return q_.size();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::string> q_;
  size_t capacity_;
  bool sender_closed_ = false;
  bool receiver_closed_ = false;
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
