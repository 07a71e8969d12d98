// MCP over HTTP: connect (streamable HTTP, its event-stream answer, or the
// older SSE transport, tried in that order), send one message, disconnect.
// Each call blocks its thread; run them as tasks.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "common/json_util.h"
#include "common/result.h"
#include "mcp/http_state.h"
#include "mcp/sse_parser.h"

namespace quillory::mcp {

// Every wait of this module; tests shorten them.
struct HttpMcpLimits {
  std::chrono::milliseconds request{30000};         // whole request of every POST
  std::chrono::milliseconds connect_stream{15000};  // event-stream answer to initialize
  std::chrono::milliseconds send_stream{30000};     // event-stream answer to a send
  std::chrono::milliseconds sse_endpoint{10000};    // "endpoint" event after the reader starts
  std::chrono::milliseconds sse_initialize{10000};  // initialize answer on the SSE stream
  std::chrono::milliseconds sse_answer{30000};      // any other answer on the SSE stream
  std::chrono::milliseconds session_end{2000};      // DELETE of the session at disconnect
};

// Told (from the SSE reader's thread; it must not block) when a connection's
// legacy SSE stream ends by itself, once, never after mcp_http_disconnect:
// the connection id and kSseChannelClosed, what its calls then answer.
using HttpConnectionLost = std::function<void(const std::string& connection_id, const std::string& cause)>;

// {connectionId, result, transport}; the server's answer with its members in its own order.
// `logs`: where the server's "notifications/message" go; may be null.
Result<ojson> mcp_connect_http(HttpMcpConnectionState& state, const std::string& url,
                               const std::map<std::string, std::string>& headers, const HttpMcpLimits& limits = {},
                               const HttpConnectionLost& lost = {}, const SharedLogStore& logs = nullptr);

// A streamable server that no longer knows the connection's session (404,
// or 400 saying the session is not valid) gets one new session and the
// message once more; when that fails, the text names both faults:
// "HTTP 404: ...; " + kSessionRenewalFailed + the cause.
inline constexpr const char* kSessionRenewalFailed = "the session could not be renewed: ";
// The server's answer keeps its members in the order it sent them.
Result<ojson> mcp_http_send(HttpMcpConnectionState& state, const std::string& connection_id, const std::string& method,
                            const std::optional<ojson>& params, const std::optional<json>& id,
                            const HttpMcpLimits& limits = {});

// Unknown ids are fine: nothing happens. A session the server gave is ended
// with DELETE; its failure is only logged.
void mcp_http_disconnect(HttpMcpConnectionState& state, const std::string& connection_id,
                         const HttpMcpLimits& limits = {});

// Helpers with their own rules, exposed for tests.
std::string new_http_connection_id();
// A header value counts only when it is visible ASCII, spaces and tabs.
bool is_visible_header_value(std::string_view v);
// The message mcp_http_send posts.
ojson build_http_message(const std::string& method, const std::optional<ojson>& params, const std::optional<json>& id);
// Ids match when both are the same JSON value of the same kind: "5" and 5
// differ, and so do 5 and 5.0.
bool same_jsonrpc_id(const json& a, const json& b);
// The announced endpoint: used as it is when it starts with "http", else
// resolved against the server URL.
Result<std::string> resolve_sse_endpoint(const std::string& base, const std::string& endpoint);

}  // namespace quillory::mcp
