/*
 * Answers the requests an HTTP server sends on its own stream and stores its log notes.
 * handle_server_message sorts each message and queues a reply through send, which starts a
 * detached worker when none is running. The worker POSTs one reply at a time outside the lock and
 * ends when the queue is empty. It clears running_ under the lock that found the queue empty, so a
 * reply queued at that moment starts a new worker and is not stranded.
 */
#include "mcp/server_replies.h"

#include <thread>

#include "common/diag.h"
#include "common/http_client.h"
#include "mcp/jsonrpc.h"
#include "mcp/sse_reader.h"

namespace quillory::mcp {

ServerReplies::ServerReplies(std::map<std::string, std::string> headers, bool with_accept,
                             std::chrono::milliseconds limit)
    : headers_(std::move(headers)), with_accept_(with_accept), limit_(limit) {}

void ServerReplies::set_endpoint(std::string url) {
  std::lock_guard<std::mutex> g(m_);
  endpoint_ = std::move(url);
  cv_.notify_all();
}

void ServerReplies::send(std::string text, std::optional<std::string> session) {
  std::lock_guard<std::mutex> g(m_);
  if (stopped_) return;
  // The reply being POSTed has already left the queue and is not counted, so 256 can wait beside
  // it.
  if (queue_.size() >= kMaxQueued) {
    log_err("[MCP HTTP] Reply to the server dropped: " + std::to_string(kMaxQueued) + " are waiting already");
    return;
  }
  queue_.emplace_back(std::move(text), std::move(session));
  cv_.notify_all();
  if (running_) return;
  running_ = true;
  // The thread holds a shared_ptr to this object to keep it alive, so the object must itself be
  // owned by a shared_ptr.
  std::thread([self = shared_from_this()] { self->run(); }).detach();
}

// Does not interrupt a POST under way; the worker sees stopped_ when it next takes the lock.
void ServerReplies::stop() {
  std::lock_guard<std::mutex> g(m_);
  stopped_ = true;
  queue_.clear();
  cv_.notify_all();
}

void ServerReplies::run() {
  for (;;) {
    std::pair<std::string, std::optional<std::string>> next;
    std::string endpoint;
    {
      std::unique_lock<std::mutex> g(m_);
      // Only a queued reply waits for the endpoint; a stop or an empty queue lets the worker end
      // without one.
      cv_.wait(g, [&] { return stopped_ || queue_.empty() || endpoint_; });
      if (stopped_ || queue_.empty()) {
        running_ = false;
        return;
      }
      next = std::move(queue_.front());
      queue_.pop_front();
      endpoint = *endpoint_;
    }
    HttpRequest r;
    r.method = "POST";
    r.url = endpoint;
    r.body = std::move(next.first);
    r.timeout = limit_;
    r.headers.emplace_back("Content-Type", "application/json");
    if (with_accept_) r.headers.emplace_back("Accept", "application/json, text/event-stream");
    for (const auto& kv : headers_) r.headers.emplace_back(kv.first, kv.second);
    if (next.second) r.headers.emplace_back("Mcp-Session-Id", *next.second);
    auto t = HttpTransfer::start(std::move(r));
    Result<HttpResponseHead> head = t ? (*t)->wait_headers() : Result<HttpResponseHead>::err(t.error());
    // A failed reply is logged and not queued again; the loop goes on to the next.
    if (!head) {
      log_err("[MCP HTTP] Reply to the server failed: " + head.error());
    } else if (head->status >= 400) {
      log_err("[MCP HTTP] Reply to the server failed: HTTP " + std::to_string(head->status));
    }
  }
}

bool handle_server_message(const ojson& message, const ServerTraffic& traffic,
                           const std::optional<std::string>& session) {
  if (!message.is_object()) return false;
  auto method = message.find("method");
  if (method == message.end() || !method->is_string()) return false;
  auto id = message.find("id");
  // An id that is present and not null marks a request, so {"method":"ping","id":7} gets a reply
  // and a null id is handled as a notification.
  if (id != message.end() && !id->is_null()) {
    std::string reply = dump_safe(server_request_reply(json(*id), method->get<std::string>()));
    print_traffic_line("[MCP TX] ", reply);
    if (traffic.replies) traffic.replies->send(std::move(reply), session);
  } else if (*method == "notifications/message" && traffic.logs) {
    auto params = message.find("params");
    const json given = params != message.end() && params->is_object() ? json(*params) : json::object();
    store_log_entry(*traffic.logs, notification_log_entry(given, {}));
  }
  return true;  // other notifications are passed over
}

}  // namespace quillory::mcp
