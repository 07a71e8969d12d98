// Server-sent event framing, as our MCP HTTP transports read it: events end at
// two line feeds in a row; "event:" names the event, "data:" adds a line; both
// values are trimmed; comments and other fields are skipped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "mcp/message_limit.h"

namespace quillory::mcp {

struct SseEvent {
  std::string event;
  std::string data;
  bool operator==(const SseEvent&) const = default;
};

// Removes every complete event from the front of `buffer` and returns them;
// the unfinished rest stays in `buffer`.
std::vector<SseEvent> parse_sse_events(std::string& buffer);

// The same framing for a stream that arrives in pieces. It remembers how far
// it has looked for the end of the unfinished event, so every byte is scanned
// once however small the pieces, and it refuses an event that grows past
// `max_event_bytes` (a server could otherwise hold memory without bound).
// It also keeps the stream's "id" and "retry" fields, which a reconnect needs.
class SseStreamParser {
 public:
  static constexpr size_t kMaxEventBytes = kMaxServerMessageBytes;
  explicit SseStreamParser(size_t max_event_bytes = kMaxEventBytes) : max_event_bytes_(max_event_bytes) {}

  // The events `text` completes. Past the cap: message_too_large_text(),
  // and every later feed gives the same error.
  Result<std::vector<SseEvent>> feed(std::string_view text);
  // The last event id the stream set; empty when none (or "id:" cleared it).
  const std::string& last_event_id() const { return last_event_id_; }
  // The last "retry" interval in milliseconds the stream gave, if any.
  std::optional<unsigned long long> retry_ms() const { return retry_ms_; }
  // A new connection of the same stream: the unfinished rest is dropped; the
  // event id and retry interval are kept.
  void restart();

 private:
  std::string buffer_;
  size_t scanned_ = 0;  // bytes of buffer_ already known to hold no end of event
  size_t max_event_bytes_;
  std::string last_event_id_;
  std::optional<unsigned long long> retry_ms_;
  std::optional<std::string> failed_;
};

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
