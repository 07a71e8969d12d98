/*
 * Hands the messages read from an SSE stream to the requests waiting for them. A request adds its
 * Waiter, then blocks in wait until deliver or unreadable fills the outcome, the stream closes or
 * the deadline passes. Waiters are held by pointer and stay the caller's, so each must be removed
 * before it is destroyed.
 */
#include "mcp/sse_channel.h"

#include "mcp/jsonrpc.h"

namespace quillory::mcp {

bool SseAnswers::add(Waiter& w) {
  std::lock_guard<std::mutex> g(m_);
  if (closed_) return false;
  w.since = read_;
  waiters_.push_back(&w);
  return true;
}

void SseAnswers::remove(Waiter& w) {
  std::lock_guard<std::mutex> g(m_);
  waiters_.remove(&w);
}

std::optional<std::string> SseAnswers::unread_fault_for(const Waiter& w) const {
  // A waiter added after 4 messages has since = 4. A fault in the 5th is stored with 5 and applies
  // to it; a waiter added later has since = 5 and is not blamed.
  if (last_unread_ && last_unread_->first > w.since) return w.unreadable_prefix + last_unread_->second;
  return std::nullopt;
}

Result<ojson> SseAnswers::wait(Waiter& w, std::chrono::steady_clock::time_point deadline,
                               const std::string& timeout_text, const std::string& closed_text) {
  std::unique_lock<std::mutex> g(m_);
  cv_.wait_until(g, deadline, [&] { return w.outcome.has_value() || closed_; });
  // Tested before closed_, so an answer that arrived before the stream ended is still returned.
  if (w.outcome) return std::move(*w.outcome);
  if (auto fault = unread_fault_for(w)) return Err(*fault);
  if (closed_) return Err(reason_.value_or(closed_text));
  return Err(timeout_text);
}

bool SseAnswers::deliver(ojson message) {
  std::lock_guard<std::mutex> g(m_);
  ++read_;
  last_unread_.reset();
  std::optional<json> id;
  if (message.is_object()) {
    auto it = message.find("id");
    if (it != message.end() && !it->is_null()) id = json(*it);
  }
  Waiter* target = nullptr;
  if (id) {
    for (Waiter* w : waiters_)
      if (!w->outcome && w->id && ids_equal(*w->id, *id)) {
        target = w;
        break;
      }
  }
  if (!target) {
    // Without an id match, the earliest added waiter that has no id takes the message.
    for (Waiter* w : waiters_)
      if (!w->outcome && !w->id) {
        target = w;
        break;
      }
  }
  if (!target) return false;
  target->outcome = std::move(message);
  cv_.notify_all();
  return true;
}

void SseAnswers::read_other() {
  std::lock_guard<std::mutex> g(m_);
  ++read_;
  last_unread_.reset();
}

void SseAnswers::unreadable(std::string_view data, const std::string& fault) {
  std::lock_guard<std::mutex> g(m_);
  ++read_;
  last_unread_.reset();
  for (Waiter* w : waiters_)
    if (!w->outcome && w->id && text_names_id(data, *w->id)) {
      w->outcome = Result<ojson>::err(w->unreadable_prefix + fault);
      cv_.notify_all();
      return;
    }
  last_unread_.emplace(read_, fault);
}

void SseAnswers::close(std::optional<std::string> reason) {
  std::lock_guard<std::mutex> g(m_);
  // The first close wins; a later reason is ignored.
  if (closed_) return;
  closed_ = true;
  reason_ = std::move(reason);
  cv_.notify_all();
}

}  // namespace quillory::mcp
