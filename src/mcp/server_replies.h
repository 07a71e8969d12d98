// Messages an HTTP server sends of its own on a stream (the legacy SSE stream
// or a streamable answer's event stream): its requests are answered at once
// (`ping` the empty result, anything else "Method not found"), the answers
// POSTed to the connection's endpoint in order on a thread of their own, so
// the stream is never held up by them; its log notes go to the log store.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "common/json_util.h"
#include "mcp/log_store.h"

namespace quillory::mcp {

class ServerReplies : public std::enable_shared_from_this<ServerReplies> {
 public:
  // `with_accept`: the streamable transports' Accept header on each POST.
  ServerReplies(std::map<std::string, std::string> headers, bool with_accept, std::chrono::milliseconds limit);

  // Where replies go; those queued before it is known wait for it.
  void set_endpoint(std::string url);
  // Queued and POSTed in order; dropped past kMaxQueued (a server that asks
  // faster than it takes answers cannot grow our memory).
  void send(std::string text, std::optional<std::string> session);
  // Nothing more is sent; what is queued is dropped.
  void stop();

  static constexpr size_t kMaxQueued = 256;

 private:
  void run();
  const std::map<std::string, std::string> headers_;
  const bool with_accept_;
  const std::chrono::milliseconds limit_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::pair<std::string, std::optional<std::string>>> queue_;
  std::optional<std::string> endpoint_;
  bool running_ = false;
  bool stopped_ = false;
};

// Where a stream's own messages go; either may be null.
struct ServerTraffic {
  std::shared_ptr<ServerReplies> replies;
  SharedLogStore logs;
};

// Handles `message` when it is the server's own request or notification
// (it has a "method"): true then. An answer (or anything else) is left to
// the caller: false.
bool handle_server_message(const ojson& message, const ServerTraffic& traffic,
                           const std::optional<std::string>& session = std::nullopt);

}  // namespace quillory::mcp
