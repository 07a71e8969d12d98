// Server-sent event framing, as our MCP HTTP transports read it: events end at
// two line feeds in a row; "event:" names the event, "data:" adds a line; both
// values are trimmed; comments and other fields are skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillory::mcp {

struct SseEvent {
  std::string event;
  std::string data;
  bool operator==(const SseEvent&) const = default;
};

// Removes every complete event from the front of `buffer` and returns them;
// the unfinished rest stays in `buffer`.
std::vector<SseEvent> parse_sse_events(std::string& buffer);

// Turns network chunks into UTF-8 text. A character split across two chunks
// is held back until its last byte arrives, so no chunk boundary loses text;
// bytes that can never form a character become U+FFFD.
class Utf8ChunkDecoder {
 public:
  std::string feed(std::string_view chunk);
  // Whatever is still held back (an unfinished character at the very end).
  std::string finish();

 private:
  std::string tail_;
};

// The longest prefix of `s` that is at most `max_bytes` long and ends on a
// character boundary.
std::string_view cut_at_char_boundary(std::string_view s, size_t max_bytes);

}  // namespace quillory::mcp
