// Where commands and start-up find the managed records. Both exist from
// start-up until the process ends and are never replaced.
#pragma once

#include "lib/app_state.h"
#include "mcp/http_state.h"

namespace quillory::lib {

AppState& app_state();
// Open MCP connections over HTTP.
mcp::HttpMcpConnectionState& http_state();

}  // namespace quillory::lib
