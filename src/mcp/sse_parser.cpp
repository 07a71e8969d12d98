#include "mcp/sse_parser.h"

#include "common/json_util.h"

namespace quillory::mcp {

namespace {

// Unicode White_Space, read from the UTF-8 bytes at the start or the end of s.
size_t white_space_len_front(std::string_view s) {
  if (s.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(s[0]);
  if ((c >= 0x09 && c <= 0x0d) || c == 0x20) return 1;
  auto is = [&](std::string_view seq) { return s.substr(0, seq.size()) == seq; };
  if (is("\xc2\x85") || is("\xc2\xa0")) return 2;
  if (is("\xe1\x9a\x80") || is("\xe2\x80\xa8") || is("\xe2\x80\xa9") || is("\xe2\x80\xaf") || is("\xe2\x81\x9f") ||
      is("\xe3\x80\x80"))
    return 3;
  if (s.size() >= 3 && c == 0xe2 && static_cast<unsigned char>(s[1]) == 0x80) {
    unsigned char d = static_cast<unsigned char>(s[2]);
    if (d >= 0x80 && d <= 0x8a) return 3;  // U+2000..U+200A
  }
  return 0;
}

size_t white_space_len_back(std::string_view s) {
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    std::string_view last = s.substr(s.size() - n);
    if (white_space_len_front(last) == n) return n;
  }
  return 0;
}

std::string_view trim(std::string_view s) {
  while (size_t n = white_space_len_front(s)) s.remove_prefix(n);
  while (size_t n = white_space_len_back(s)) s.remove_suffix(n);
  return s;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Length of a character that is cut off at the end of s but valid so far
// (1 to 3 bytes), or 0 when s ends on a boundary or with bytes that can never
// become a character.
size_t unfinished_char_len(std::string_view s) {
  size_t max_back = s.size() < 3 ? s.size() : 3;
  for (size_t back = 1; back <= max_back; ++back) {
    size_t i = s.size() - back;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    size_t need;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return 0;
    }
    if (back >= need) return 0;  // complete (or too long): nothing to hold back
    for (size_t k = 1; k < back; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      unsigned l = (k == 1) ? lo : 0x80, h = (k == 1) ? hi : 0xBF;
      if (d < l || d > h) return 0;
    }
    return back;
  }
  return 0;
}

struct BlockFields {
  std::optional<std::string> id;
  std::optional<unsigned long long> retry;
};

bool all_digits(std::string_view s) {
  if (s.empty() || s.size() > 18) return false;  // 18 digits cannot overflow
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// One event block (the text before two line feeds). `fields` receives the id
// and retry values when the caller wants them.
std::optional<SseEvent> parse_block(std::string_view block, BlockFields* fields) {
  std::string name;
  std::vector<std::string_view> data;
  size_t pos = 0;
  while (pos <= block.size()) {
    size_t nl = block.find('\n', pos);
    if (nl == std::string_view::npos) nl = block.size();
    std::string_view piece = trim(block.substr(pos, nl - pos));
    pos = nl + 1;
    if (piece.empty() || piece[0] == ':') continue;
    if (starts_with(piece, "event:")) {
      name = std::string(trim(piece.substr(6)));
    } else if (starts_with(piece, "data:")) {
      data.push_back(trim(piece.substr(5)));
    } else if (fields && starts_with(piece, "id:")) {
      std::string_view id = trim(piece.substr(3));
      if (id.find('\0') == std::string_view::npos) fields->id = std::string(id);
    } else if (fields && starts_with(piece, "retry:")) {
      std::string_view ms = trim(piece.substr(6));
      if (all_digits(ms)) fields->retry = std::stoull(std::string(ms));
    }
  }
  if (data.empty() && name.empty()) return std::nullopt;
  SseEvent ev;
  ev.event = name.empty() ? "message" : name;
  for (size_t i = 0; i < data.size(); ++i) {
    if (i) ev.data += '\n';
    ev.data += data[i];
  }
  return ev;
}

}  // namespace

std::vector<SseEvent> parse_sse_events(std::string& buffer) {
  std::vector<SseEvent> out;
  size_t start = 0;
  for (;;) {
    size_t end = buffer.find("\n\n", start);
    if (end == std::string::npos) break;
    if (auto ev = parse_block(std::string_view(buffer.data() + start, end - start), nullptr)) {
      out.push_back(std::move(*ev));
    }
    start = end + 2;
  }
  buffer.erase(0, start);
  return out;
}

Result<std::vector<SseEvent>> SseStreamParser::feed(std::string_view text) {
  if (failed_) return Err(*failed_);
  buffer_.append(text);
  std::vector<SseEvent> out;
  size_t start = 0;
  // The last byte already scanned may be the first of the two line feeds.
  size_t from = scanned_ > 0 ? scanned_ - 1 : 0;
  BlockFields fields;
  for (;;) {
    size_t end = buffer_.find("\n\n", from);
    if (end == std::string::npos || end - start > max_event_bytes_) break;
    if (auto ev = parse_block(std::string_view(buffer_.data() + start, end - start), &fields)) {
      out.push_back(std::move(*ev));
    }
    if (fields.id) last_event_id_ = std::move(*fields.id);
    if (fields.retry) retry_ms_ = fields.retry;
    fields = {};
    start = end + 2;
    from = start;
  }
  buffer_.erase(0, start);
  scanned_ = buffer_.size();
  // Either the unfinished rest or an event just found is over the cap.
  if (buffer_.size() > max_event_bytes_) {
    failed_ = message_too_large_text(max_event_bytes_);
    buffer_.clear();
    buffer_.shrink_to_fit();
    scanned_ = 0;
    return Err(*failed_);
  }
  return out;
}

void SseStreamParser::restart() {
  buffer_.clear();
  scanned_ = 0;
}

std::string Utf8ChunkDecoder::feed(std::string_view chunk) {
  tail_.append(chunk);
  size_t hold = unfinished_char_len(tail_);
  std::string_view ready(tail_.data(), tail_.size() - hold);
  std::string text = is_valid_utf8(ready) ? std::string(ready) : lossy_utf8(ready);
  tail_.erase(0, tail_.size() - hold);
  return text;
}

std::string Utf8ChunkDecoder::finish() {
  std::string text = lossy_utf8(tail_);
  tail_.clear();
  return text;
}

std::string_view cut_at_char_boundary(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  size_t n = max_bytes;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

}  // namespace quillory::mcp
