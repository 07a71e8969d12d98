// One HTTP request made from the native side for the page (which cannot reach
// most authorization servers across origins): {status, headers, body}.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "common/http_client.h"
#include "common/json_util.h"
#include "common/result.h"

namespace quillory::mcp {

struct HttpProxyLimits {
  std::chrono::milliseconds request{30000};       // whole request, body included
  std::chrono::milliseconds event_stream{15000};  // reading an event-stream answer
};

// Any status is a result. Result members in order: status, headers, body.
Result<ojson> http_proxy(const std::string& url, const std::string& method,
                         const std::optional<std::map<std::string, std::string>>& headers,
                         const std::optional<std::string>& body, const HttpProxyLimits& limits = {});

// The accepted method in upper case, or nullopt.
std::optional<std::string> proxy_method(const std::string& method);
// Names lower-cased, values that are not visible ASCII (or tabs) left out, the
// last value of a repeated name kept.
std::map<std::string, std::string> response_header_map(const HttpHeaders& headers);
// An event-stream body is read until the text holds "jsonrpc" and "result" or
// "error", each in double quotes.
bool holds_jsonrpc_answer(const std::string& text);

}  // namespace quillory::mcp
