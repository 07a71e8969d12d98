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
#include "mcp/server_replies.h"
#include "mcp/sse_channel.h"

namespace quillory::mcp {

// The running SSE reader of a connection.
struct SseReaderHandle {
  std::shared_ptr<HttpCancel> cancel = std::make_shared<HttpCancel>();
  std::shared_ptr<SseAnswers> answers;
  std::shared_ptr<ServerReplies> replies;
  // Stops the reader: its GET is cut, and every request waiting for an answer
  // on its stream sees it closed.
  void stop() {
    cancel->cancel();
    if (answers) answers->close();
    if (replies) replies->stop();
  }
};

struct HttpMcpConnection {
  std::string url;
  std::map<std::string, std::string> headers;
  Locked<std::string> message_endpoint;
  Locked<std::optional<std::string>> session_id;
  std::mutex session_renewal;  // one new session at a time when the server forgot the old one
  // Answers to the server's own requests, and where its log notes go.
  ServerTraffic traffic;
  std::optional<SseReaderHandle> reader_task;   // the legacy SSE transport's
  std::shared_ptr<StreamEndNotice> end_notice;  // the SSE transport's, when someone listens
  bool is_sse = false;
};

struct HttpMcpConnectionState {
  Locked<std::map<std::string, std::shared_ptr<HttpMcpConnection>>> connections;
};

}  // namespace quillory::mcp
