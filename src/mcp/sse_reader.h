// The background reader of an SSE-transport connection: keeps the GET event
// stream open, hands the first "endpoint" event to the connect that waits for
// it and queues every "message" event for the commands waiting for answers.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "common/http_client.h"
#include "mcp/sse_channel.h"

namespace quillory::mcp {

// Runs on its own thread until the stream ends or fails, the receiving side of
// `channel` is gone at a message, or `cancel` fires. On the way out it closes
// the sending side and the endpoint slot, so waiters see it has ended, and
// tells `notice` (may be null) when the stream ended by itself.
void run_sse_reader(std::string url, std::map<std::string, std::string> headers, std::shared_ptr<SseChannel> channel,
                    std::shared_ptr<EndpointSlot> endpoint, std::shared_ptr<HttpCancel> cancel,
                    std::shared_ptr<StreamEndNotice> notice = nullptr);

// Starts run_sse_reader on a detached thread of its own.
void start_sse_reader(std::string url, std::map<std::string, std::string> headers, std::shared_ptr<SseChannel> channel,
                      std::shared_ptr<EndpointSlot> endpoint, std::shared_ptr<HttpCancel> cancel,
                      std::shared_ptr<StreamEndNotice> notice = nullptr);

// Writes one whole line to stdout or stderr (flushed; lines of several
// threads never interleave).
void log_out(const std::string& line);
void log_err(const std::string& line);

}  // namespace quillory::mcp
