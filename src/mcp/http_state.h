// Open MCP connections over HTTP, keyed by "http_" + a version-4 UUID.
// The registry lock is held only to look up, insert or remove an entry; the
// per-connection locks only to copy or replace a text; none across I/O.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/http_client.h"
#include "common/locked.h"
#include "mcp/sse_channel.h"

namespace quillory::mcp {

// The running SSE reader of a connection.
struct SseReaderHandle {
  std::shared_ptr<HttpCancel> cancel = std::make_shared<HttpCancel>();
  std::shared_ptr<SseChannel> channel;
  // Stops the reader: its GET is cut, and anything waiting on the channel sees it closed.
  void stop() {
    cancel->cancel();
    if (channel) channel->close_sender();
  }
};

// Owns the receiving side; dropping the last reference closes it, which the
// reader notices at its next message.
class SseReceiver {
 public:
  explicit SseReceiver(std::shared_ptr<SseChannel> ch) : channel_(std::move(ch)) {}
  ~SseReceiver() {
    if (channel_) channel_->close_receiver();
  }
  SseReceiver(const SseReceiver&) = delete;
  SseReceiver& operator=(const SseReceiver&) = delete;
  SseChannel* channel() { return channel_.get(); }
  // Held by one waiting command for its whole wait, so answers are not taken
  // by a concurrent send on the same connection.
  std::mutex& wait_lock() { return wait_mutex_; }

 private:
  std::shared_ptr<SseChannel> channel_;
  std::mutex wait_mutex_;
};

struct HttpMcpConnection {
  std::string url;
  std::map<std::string, std::string> headers;
  Locked<std::string> message_endpoint;
  Locked<std::optional<std::string>> session_id;
  std::mutex session_renewal;  // one new session at a time when the server forgot the old one
  std::shared_ptr<SseReceiver> receiver;
  std::optional<SseReaderHandle> reader_task;
  std::shared_ptr<StreamEndNotice> end_notice;  // the SSE transport's, when someone listens
  bool is_sse = false;
};

struct HttpMcpConnectionState {
  Locked<std::map<std::string, std::shared_ptr<HttpMcpConnection>>> connections;
};

}  // namespace quillory::mcp
