// JSON reading that fails on repeated members: nlohmann keeps the last of two
// equal keys silently, so records that must reject them are parsed through
// this watch. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/json_util.h"
#include "common/result.h"

namespace quillory::mcp {

// An object reached from the root through `path` (member names; empty for the
// root) whose members named in `keys` may appear only once.
struct WatchedObject {
  std::vector<std::string> path;
  std::vector<std::string> keys;
};

// One JSON value (white space around it allowed), nested at most
// kMaxJsonDepth levels. The error is the parser's own text, the depth
// refusal, or "duplicate field `name`".
Result<json> parse_watching_duplicates(std::string_view text, const std::vector<WatchedObject>& watched);
// The same for a server's text, read as parse_server_json reads it.
Result<ojson> parse_server_watching_duplicates(std::string_view text, const std::vector<WatchedObject>& watched);

}  // namespace quillory::mcp
