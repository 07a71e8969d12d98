// The largest single message a server may send on any road: a stdio line,
// an HTTP JSON body, one event of an event stream. Past it the request fails
// with a text naming the size, instead of the program holding (and the page
// later drawing) an answer of any size.
#pragma once

#include <cstddef>
#include <string>

namespace quillory::mcp {

inline constexpr size_t kMaxServerMessageBytes = size_t{16} << 20;

// "Message from the server exceeds 16777216 bytes"
inline std::string message_too_large_text(size_t limit = kMaxServerMessageBytes) {
  return "Message from the server exceeds " + std::to_string(limit) + " bytes";
}

}  // namespace quillory::mcp
