#include "mcp/sse_reader.h"

#include <cstdio>
#include <mutex>
#include <thread>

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

void run_sse_reader(std::string url, std::map<std::string, std::string> headers, std::shared_ptr<SseChannel> channel,
                    std::shared_ptr<EndpointSlot> endpoint, std::shared_ptr<HttpCancel> cancel,
                    std::shared_ptr<StreamEndNotice> notice) {
  struct Closer {
    SseChannel& ch;
    EndpointSlot& ep;
    StreamEndNotice* notice;
    bool by_itself = true;  // false when stopped by a disconnect or a dropped connection
    ~Closer() {
      ch.close_sender();
      ep.close();
      if (notice && by_itself) notice->ended(kSseChannelClosed);
    }
  } closer{*channel, *endpoint, notice.get()};

  HttpRequest req;
  req.method = "GET";
  req.url = url;
  for (const auto& kv : headers) req.headers.emplace_back(kv.first, kv.second);
  req.proxy = ProxyMode::None;  // the stream is long-lived and never proxied
  req.cancel = cancel;
  auto transfer = HttpTransfer::start(std::move(req));
  if (!transfer) {
    log_err("[MCP SSE] GET request failed: " + transfer.error());
    return;
  }
  auto head = (*transfer)->wait_headers();
  if (!head) {
    closer.by_itself = !cancel->cancelled();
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
    auto events = parser.feed(decoder.feed(chunk.data));
    if (!events) {
      log_err("[MCP SSE] Stream error: " + events.error());
      return;
    }
    for (auto& ev : *events) {
      log_out("[MCP SSE] Event: type=" + ev.event + ", data=" + std::string(cut_at_char_boundary(ev.data, 200)));
      if (ev.event == "endpoint") {
        endpoint->offer(ev.data);
      } else if (ev.event == "message") {
        auto sent = channel->send(std::move(ev.data));
        if (sent != SseChannel::SendResult::Sent) closer.by_itself = false;
        if (sent == SseChannel::SendResult::ReceiverGone) {
          log_err("[MCP SSE] Message channel closed");
          return;
        }
        if (sent == SseChannel::SendResult::SenderClosed) return;  // stopped by disconnect
      }
    }
  }
}

void start_sse_reader(std::string url, std::map<std::string, std::string> headers, std::shared_ptr<SseChannel> channel,
                      std::shared_ptr<EndpointSlot> endpoint, std::shared_ptr<HttpCancel> cancel,
                      std::shared_ptr<StreamEndNotice> notice) {
  std::thread(run_sse_reader, std::move(url), std::move(headers), std::move(channel), std::move(endpoint),
              std::move(cancel), std::move(notice))
      .detach();
}

}  // namespace quillory::mcp
