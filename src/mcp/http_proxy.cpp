/*
 * Runs a single HTTP exchange and packs the reply into an ordered JSON object. The method is
 * checked first, so an unsupported one fails before a transfer starts. Once the headers are in,
 * the content type picks how the body is read: an event stream chunk by chunk until an answer
 * shows up, other bodies in one go.
 */
#include "mcp/http_proxy.h"

#include "mcp/http_connection.h"
#include "mcp/sse_parser.h"

namespace quillory::mcp {

// Folds ASCII letters only, so "post" gives "POST", while "TRACE" and an empty string give
// nullopt.
std::optional<std::string> proxy_method(const std::string& method) {
  std::string up = method;
  for (char& c : up) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  static const char* allowed[] = {"GET", "PUT", "POST", "HEAD", "PATCH", "DELETE", "OPTIONS"};
  for (const char* m : allowed) {
    if (up == m) return up;
  }
  return std::nullopt;
}

std::map<std::string, std::string> response_header_map(const HttpHeaders& headers) {
  std::map<std::string, std::string> out;
  for (const auto& [name, value] : headers) {
    // A skipped value does not erase an earlier good one under the same name.
    if (!is_visible_header_value(value)) continue;
    std::string lower = name;
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    out[lower] = value;
  }
  return out;
}

// A plain substring search, not a parse; it gets the whole text so far, so a name split across two
// chunks is still found.
bool holds_jsonrpc_answer(const std::string& text) {
  return text.find("\"jsonrpc\"") != std::string::npos &&
         (text.find("\"result\"") != std::string::npos || text.find("\"error\"") != std::string::npos);
}

Result<ojson> http_proxy(const std::string& url, const std::string& method,
                         const std::optional<std::map<std::string, std::string>>& headers,
                         const std::optional<std::string>& body, const HttpProxyLimits& limits) {
  auto verb = proxy_method(method);
  if (!verb) return Err("Unsupported HTTP method: " + method);

  HttpRequest req;
  req.method = *verb;
  req.url = url;
  if (headers) {
    for (const auto& kv : *headers) req.headers.emplace_back(kv.first, kv.second);
  }
  req.body = body;
  req.timeout = limits.request;
  auto t = HttpTransfer::start(std::move(req));
  if (!t) return Err("HTTP request failed: " + t.error());
  auto head = (*t)->wait_headers();
  if (!head) return Err("HTTP request failed: " + head.error());

  auto header_map = response_header_map(head->headers);
  std::string content_type = header_map.count("content-type") ? header_map["content-type"] : std::string();

  std::string text;
  if (content_type.find("text/event-stream") != std::string::npos) {
    // Set once before the loop, so arriving chunks do not extend it.
    auto deadline = HttpClock::now() + limits.event_stream;
    Utf8ChunkDecoder decoder;
    for (;;) {
      HttpChunk c = (*t)->next_chunk(deadline);
      if (c.status == ChunkStatus::Data) {
        text += decoder.feed(c.data);
        if (holds_jsonrpc_answer(text)) break;
        continue;
      }
      if (c.status == ChunkStatus::Error || c.status == ChunkStatus::Cancelled) {
        // A failure after some text has arrived still returns that text as a success; other
        // endings do so even with none.
        if (text.empty()) return Err("Failed to read SSE stream: " + c.error);
      }
      text += decoder.finish();
      break;
    }
  } else {
    auto raw = (*t)->read_rest();
    if (!raw) return Err("Failed to read response body: " + raw.error());
    text = lossy_utf8(*raw);
  }

  // Filled from a sorted map, so headers come out ordered by lower-cased name.
  ojson headers_out = ojson::object();
  for (const auto& [k, v] : header_map) headers_out[k] = v;
  ojson out;
  out["status"] = static_cast<uint16_t>(head->status);
  out["headers"] = std::move(headers_out);
  out["body"] = std::move(text);
  return out;
}

}  // namespace quillory::mcp
