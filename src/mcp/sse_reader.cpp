/*
 * Keeps one SSE stream open and turns its bytes into work for other threads. Chunks pass through a
 * UTF-8 decoder, then an event parser; an "endpoint" event goes to the endpoint slot, while a
 * "message" event is parsed as JSON and offered first to the server-message handler, then to the
 * waiting requests. A guard object closes both the slot and the answers on whichever return ends
 * the reader. Log lines to stdout and stderr share one mutex.
 */
#include "mcp/sse_reader.h"

#include <cstdio>
#include <mutex>
#include <thread>

#include "common/diag.h"
#include "common/json_util.h"
#include "mcp/sse_parser.h"

namespace quillory::mcp {

namespace {
std::mutex& log_mutex() {
  static std::mutex m;
  return m;
}
void write_line(FILE* f, const std::string& line) {
  std::lock_guard<std::mutex> g(log_mutex());
  std::fwrite(line.data(), 1, line.size(), f);
  std::fputc('\n', f);
  std::fflush(f);
}
}  // namespace

void log_out(const std::string& line) { write_line(stdout, line); }
void log_err(const std::string& line) { write_line(stderr, line); }

void run_sse_reader(SseReaderParts p) {
  // Declared before the transfer, so its destructor runs after the transfer's; each return below
  // releases the waiters without a call of its own. `notice` hears last, and only while by_itself
  // is still true.
  struct Closer {
    SseReaderParts& p;
    bool by_itself = true;  // false when stopped by a disconnect or a failed connect
    std::optional<std::string> reason;
    ~Closer() {
      p.answers->close(reason);
      p.endpoint->close();
      if (p.notice && by_itself) p.notice->ended(kSseChannelClosed);
    }
  } closer{p};

  HttpRequest req;
  req.method = "GET";
  req.url = p.url;
  for (const auto& kv : p.headers) req.headers.emplace_back(kv.first, kv.second);
  req.proxy = ProxyMode::None;  // the stream is long-lived and never proxied
  req.cancel = p.cancel;
  auto transfer = HttpTransfer::start(std::move(req));
  if (!transfer) {
    log_err("[MCP SSE] GET request failed: " + transfer.error());
    return;
  }
  auto head = (*transfer)->wait_headers();
  if (!head) {
    // A failure while the token is cancelled counts as a requested stop: no error is logged and
    // `notice` stays silent.
    closer.by_itself = !p.cancel->cancelled();
    if (closer.by_itself) log_err("[MCP SSE] GET request failed: " + head.error());
    return;
  }
  log_out("[MCP SSE] Connected to SSE stream, status=" + status_with_reason(head->status));

  Utf8ChunkDecoder decoder;
  SseStreamParser parser;
  for (;;) {
    HttpChunk chunk = (*transfer)->next_chunk();
    if (chunk.status == ChunkStatus::Cancelled) {
      closer.by_itself = false;
      return;
    }
    if (chunk.status == ChunkStatus::End) {
      log_out("[MCP SSE] Stream ended");
      return;
    }
    if (chunk.status != ChunkStatus::Data) {
      log_err("[MCP SSE] Stream error: " + chunk.error);
      return;
    }
    // Decoder and parser live outside the loop because a character or an event may span several
    // chunks.
    auto events = parser.feed(decoder.feed(chunk.data));
    if (!events) {
      // An event past the size limit: the stream cannot be read on, and the
      // requests waiting on it are told why.
      log_err("[MCP SSE] Stream error: " + events.error());
      closer.reason = events.error();
      return;
    }
    for (auto& ev : *events) {
      log_out("[MCP SSE] Event: type=" + ev.event + ", data=" + std::string(cut_at_char_boundary(ev.data, 200)));
      if (ev.event == "endpoint") {
        p.endpoint->offer(ev.data);
      } else if (ev.event == "message") {
        route_stream_message(ev.data, *p.answers, p.traffic);
      }
    }
  }
}

void route_stream_message(std::string_view data, SseAnswers& answers, const ServerTraffic& traffic) {
  auto parsed = parse_server_json(data);
  if (!parsed.ok()) {
    answers.unreadable(data, parsed.error());
    return;
  }
  // The server's own messages are taken out first, so only the rest is tried as an answer. The
  // parsed value is moved away last; the log line then uses `data`.
  if (handle_server_message(*parsed, traffic)) {
    answers.read_other();
    return;
  }
  if (!answers.deliver(std::move(parsed.value()))) print_traffic_line("[MCP RX] passed over: ", data);
}

void start_sse_reader(SseReaderParts parts) { std::thread(run_sse_reader, std::move(parts)).detach(); }

}  // namespace quillory::mcp
