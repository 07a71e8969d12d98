/*
 * Feeds each chunk of an event stream through a UTF-8 decoder and an event parser until an event
 * holds the wanted answer. When the stream ends first, the loop waits, opens a new GET and goes on
 * with that transfer in place of the old one. The session id is shared through a lock: it is read
 * for each GET and may be replaced by the reply. One deadline, fixed on entry, bounds the chunk
 * reads, the waits and the wait for a new stream's headers.
 */
#include "mcp/stream_answer.h"

#include <thread>

#include "common/diag.h"
#include "mcp/http_connection.h"
#include "mcp/sse_parser.h"

namespace quillory::mcp {

namespace {

using Clock = std::chrono::steady_clock;

// A "retry" of 60000 waits 10000 ms, one of 200 waits 200 ms, and none at all waits 1000 ms.
std::chrono::milliseconds resume_wait(const SseStreamParser& parser) {
  auto given = parser.retry_ms();
  if (!given) return kDefaultResumeWait;
  return std::chrono::milliseconds(std::min<unsigned long long>(*given, kMaxResumeWait.count()));
}

// GET of the stream from the event after `last_id`.
Result<std::unique_ptr<HttpTransfer>> reopen(const StreamResume& resume, const std::string& last_id,
                                             Clock::time_point deadline) {
  HttpRequest r;
  r.method = "GET";
  r.url = resume.url;
  r.timeout = resume.request_limit;
  r.headers.emplace_back("Accept", "text/event-stream");
  if (resume.headers) {
    for (const auto& kv : *resume.headers) r.headers.emplace_back(kv.first, kv.second);
  }
  if (auto session = *resume.session->lock()) r.headers.emplace_back("Mcp-Session-Id", *session);
  r.headers.emplace_back("Last-Event-ID", last_id);
  auto t = HttpTransfer::start(std::move(r));
  if (!t) return Err("resuming the stream failed: " + t.error());
  auto head = (*t)->wait_headers(deadline);
  if (!head) return Err("resuming the stream failed: " + head.error());
  auto new_session = head->header("mcp-session-id");
  // Stored before the status is looked at, so a new session id is kept even when the resume is
  // then refused.
  if (new_session && is_visible_header_value(*new_session)) *resume.session->lock() = *new_session;
  auto ct = head->header("content-type");
  if (head->status != 200 || !ct || ct->find("text/event-stream") == std::string::npos) {
    return Err("the resumed stream was answered with HTTP " + std::to_string(head->status));
  }
  return std::move(*t);
}

}  // namespace

bool is_answer_for(const ojson& message, const std::optional<json>& id) {
  if (!message.is_object()) return false;
  const bool has_error = message.contains("error");
  if (!has_error && !message.contains("result")) return false;
  if (!id) return true;
  auto given = message.find("id");
  // With id 7, an error whose id is null or absent is accepted, but a result without an id is not:
  // nothing ties it to this request.
  if (given == message.end() || given->is_null()) return has_error;
  return same_jsonrpc_id(json(*given), *id);
}

StreamAnswer read_stream_answer(HttpTransfer& body, std::chrono::milliseconds limit, const StreamResume* resume,
                                const StreamWant& want) {
  const auto deadline = Clock::now() + limit;
  Utf8ChunkDecoder decoder;
  SseStreamParser parser;
  HttpTransfer* current = &body;
  std::unique_ptr<HttpTransfer> resumed;
  // The count covers the whole call and data does not reset it, so after three resumes the next
  // end of stream is final.
  for (int resumes = 0;;) {
    HttpChunk c = current->next_chunk(deadline);
    if (c.status == ChunkStatus::Data) {
      auto events = parser.feed(decoder.feed(c.data));
      if (!events) return {std::nullopt, events.error()};
      for (auto& ev : *events) {
        if (ev.data.empty()) continue;
        auto parsed = parse_server_json(ev.data);
        if (!parsed.ok()) continue;  // no answer; the body may still hold one
        if (is_answer_for(*parsed, want.id)) return {std::move(parsed.value()), {}};
        std::optional<std::string> session;
        // Looked up for each event, since a resume may have replaced the session id since the last
        // one.
        if (resume && resume->session) session = *resume->session->lock();
        if (want.traffic && handle_server_message(*parsed, *want.traffic, session)) continue;
        if (is_answer_for(*parsed, std::nullopt)) print_traffic_line("[MCP RX] passed over: ", ev.data);
      }
      continue;
    }
    // Only a stream the server ended on purpose, after naming an event to
    // continue from, is picked up again.
    if (c.status != ChunkStatus::End || !resume || parser.last_event_id().empty() || resumes == kMaxStreamResumes) {
      return {};
    }
    ++resumes;
    auto wait = resume_wait(parser);
    // Gives up at once when the wait would use up the time left: with 800 ms remaining and a wait
    // of 1000 ms, sleeping could only delay the same empty result.
    if (Clock::now() + wait >= deadline) return {};
    std::this_thread::sleep_for(wait);
    auto next = reopen(*resume, parser.last_event_id(), deadline);
    if (!next) {
      // Running out of the call's time is the ordinary failure, not the resume's.
      if (Clock::now() >= deadline) return {};
      return {std::nullopt, next.error()};
    }
    // This frees the transfer of an earlier resume, so `current` must be pointed at the new one
    // before the next read. The first `body` stays the caller's.
    resumed = std::move(*next);
    current = resumed.get();
    // A character cut off at the old stream's end must not be joined to the new stream's first
    // bytes.
    decoder = Utf8ChunkDecoder();
    parser.restart();
  }
}

}  // namespace quillory::mcp
