#include "lib/state.h"

namespace quillory::lib {

AppState& app_state() {
  // Never destroyed: worker threads may still hold fields when the process exits.
  static AppState* s = new AppState();
  return *s;
}

mcp::HttpMcpConnectionState& http_state() {
  // Never destroyed, for the same reason.
  static mcp::HttpMcpConnectionState* s = new mcp::HttpMcpConnectionState();
  return *s;
}

}  // namespace quillory::lib
