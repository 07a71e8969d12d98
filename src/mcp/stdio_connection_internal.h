// What the stdio connection's own files share: the connection itself
// (stdio_connection.cpp), its reader and waiting requests (stdio_reader.cpp)
// and the road that starts and ends servers (stdio_connect.cpp).
#pragma once

#include <chrono>

namespace quillory::mcp::stdio_internal {

using Clock = std::chrono::steady_clock;

// How long the end of a server's output waits for the waiter to report the
// exit, which follows the pipes' end by a moment.
inline constexpr std::chrono::milliseconds kExitGrace{500};

}  // namespace quillory::mcp::stdio_internal
