// The background reader of an SSE-transport connection: keeps the GET event
// stream open all the time, hands the first "endpoint" event to the connect
// that waits for it, each answer to the request waiting for its id, and the
// server's own requests and log notes to `traffic`.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "common/http_client.h"
#include "mcp/server_replies.h"
#include "mcp/sse_channel.h"

namespace quillory::mcp {

struct SseReaderParts {
  std::string url;
  std::map<std::string, std::string> headers;
  std::shared_ptr<SseAnswers> answers;
  std::shared_ptr<EndpointSlot> endpoint;
  std::shared_ptr<HttpCancel> cancel;
  std::shared_ptr<StreamEndNotice> notice;  // may be null
  ServerTraffic traffic;
};

// Runs on its own thread until the stream ends or fails, or `cancel` fires.
// On the way out it closes `answers` and the endpoint slot, so waiters see it
// has ended, and tells `notice` when the stream ended by itself.
void run_sse_reader(SseReaderParts parts);

// One "message" event: a request or note of the server's own goes to
// `traffic`, an answer to the request waiting for its id; one nobody waits for
// is logged and passed over.
void route_stream_message(std::string_view data, SseAnswers& answers, const ServerTraffic& traffic);

// Starts run_sse_reader on a detached thread of its own.
void start_sse_reader(SseReaderParts parts);

// Writes one whole line to stdout or stderr (flushed; lines of several
// threads never interleave).
void log_out(const std::string& line);
void log_err(const std::string& line);

}  // namespace quillory::mcp
