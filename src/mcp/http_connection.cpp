/*
 * Connects to MCP servers over HTTP, sends to them and disconnects, on two transports. A connect
 * posts initialize to the URL; a 200 with JSON or an event stream makes a streamable connection,
 * otherwise connect_sse opens a legacy stream, learns the POST endpoint from it and initializes
 * there. A connection enters the shared map only after its handshake. A send finds it by id, posts
 * with the stored session id and reads the answer from the response or, on legacy SSE, from the
 * reader's stream. Disconnect removes the entry first, then stops the reader and ends the session.
 */
#include "mcp/http_connection.h"

#include <curl/curl.h>

#include <cctype>

#include "common/uuid.h"
#include "mcp/auth_challenge.h"
#include "mcp/message_limit.h"
#include "mcp/sse_reader.h"
#include "mcp/stream_answer.h"

namespace quillory::mcp {

namespace {

using Clock = std::chrono::steady_clock;
using Headers = std::map<std::string, std::string>;

constexpr const char* kAccept = "application/json, text/event-stream";

// The id is 1, which is why the connect and renewal code waits for json(1). The text is built on
// first use, and a function-local static is initialised once even when several threads connect
// together.
const std::string& initialize_text() {
  static const std::string text = json{
      {"id", 1},
      {"jsonrpc", "2.0"},
      {"method", "initialize"},
      {"params",
       {{"capabilities", {{"prompts", json::object()}, {"resources", json::object()}, {"tools", json::object()}}},
        {"clientInfo", {{"name", "Quillory"}, {"version", "1.0.0"}}},
        {"protocolVersion",
         "2024-11-05"}}}}.dump();
  return text;
}

// Used by the legacy SSE handshake; the streamable one sends the constant below, which has no
// params member.
const std::string& initialized_text() {
  static const std::string text =
      json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}, {"params", json::object()}}.dump();
  return text;
}

constexpr const char* kStreamableInitializedText = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";

// The session header is left out when there is no id, as for the initialize requests, which ask
// for a new session. with_accept is false only for the two handshake POSTs of the legacy
// transport.
HttpRequest post_request(const std::string& url, const std::string& body, const Headers& custom, bool with_accept,
                         const std::optional<std::string>& session, const HttpMcpLimits& limits) {
  HttpRequest r;
  r.method = "POST";
  r.url = url;
  r.body = body;
  r.timeout = limits.request;
  r.headers.emplace_back("Content-Type", "application/json");
  if (with_accept) r.headers.emplace_back("Accept", kAccept);
  for (const auto& kv : custom) r.headers.emplace_back(kv.first, kv.second);
  if (session) r.headers.emplace_back("Mcp-Session-Id", *session);
  return r;
}

// A missing header and one with unprintable bytes both give an empty string, so callers can search
// the result or put it into an error text without a test.
std::string visible_header(const HttpResponseHead& head, std::string_view name) {
  auto v = head.header(name);
  return v && is_visible_header_value(*v) ? *v : std::string();
}

// Session ids are read through this: a value with control or non-ASCII bytes counts as no id, so
// it is never sent back in a request header.
std::optional<std::string> visible_header_opt(const HttpResponseHead& head, std::string_view name) {
  auto v = head.header(name);
  if (v && is_visible_header_value(*v)) return v;
  return std::nullopt;
}

bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

// A server's message, its members kept in the order it sent them.
std::optional<ojson> parse_json(const std::string& text, std::string* error) {
  auto parsed = parse_server_json(text);
  if (parsed.ok()) return std::move(parsed.value());
  if (error) *error = parsed.error();
  return std::nullopt;
}

// The whole body, refused past the size a single message may have.
Result<std::string> read_body(HttpTransfer& t) {
  std::string body;
  for (;;) {
    HttpChunk c = t.next_chunk();
    if (c.status == ChunkStatus::End) return body;
    if (c.status != ChunkStatus::Data) return Err(c.error);
    // Tested before the append, so the buffer never passes the limit; a body of exactly the limit
    // is still accepted.
    if (body.size() + c.data.size() > kMaxServerMessageBytes) return Err(message_too_large_text());
    body += c.data;
  }
}

// Reads a body as text for an error message; unreadable counts as empty.
std::string body_text_or_empty(HttpTransfer& t) {
  // A body that breaks off or is too large gives an empty string, not the part already read, so
  // the caller can still report the HTTP status.
  auto body = read_body(t);
  return body ? lossy_utf8(*body) : std::string();
}

// Called once the handshake is over, so a lookup by id never meets a half-made connection. The
// lock is held for the insertion alone.
void register_connection(HttpMcpConnectionState& state, const std::string& id,
                         std::shared_ptr<HttpMcpConnection> conn) {
  auto g = state.connections.lock();
  (*g)[id] = std::move(conn);
}

// The handshake's last step on the streamable transports. The server has
// answered initialize already, so a failure here is logged, not fatal; the
// usual answer is 202 with no body.
void notify_initialized(const std::string& url, const Headers& headers, std::optional<std::string>& session,
                        const HttpMcpLimits& limits) {
  auto t = HttpTransfer::start(post_request(url, kStreamableInitializedText, headers, true, session, limits));
  // A transfer that did not start and one whose headers never came are folded into one Result, so
  // the check below covers both.
  Result<HttpResponseHead> head = t ? (*t)->wait_headers() : Result<HttpResponseHead>::err(t.error());
  if (!head) {
    log_err("[MCP HTTP] Initialized notification failed: " + head.error());
    return;
  }
  // The server may name a session on this answer too. The caller's variable is changed in place,
  // so callers run this step before they store the id in the connection.
  if (auto new_session = visible_header_opt(*head, "mcp-session-id")) session = new_session;
  if (head->status >= 400) {
    log_err("[MCP HTTP] Initialized notification failed: HTTP " + std::to_string(head->status));
  }
}

// Lets the server end the session it gave; a failure is logged and ignored.
void end_session(const HttpMcpConnection& conn, const std::string& endpoint, const std::string& session,
                 const HttpMcpLimits& limits) {
  HttpRequest r;
  r.method = "DELETE";
  r.url = endpoint;
  // Disconnect waits here for the server, so this request has a limit of its own instead of
  // limits.request.
  r.timeout = limits.session_end;
  for (const auto& kv : conn.headers) r.headers.emplace_back(kv.first, kv.second);
  r.headers.emplace_back("Mcp-Session-Id", session);
  auto t = HttpTransfer::start(std::move(r));
  Result<HttpResponseHead> head = t ? (*t)->wait_headers() : Result<HttpResponseHead>::err(t.error());
  if (!head) {
    log_err("[MCP HTTP] Ending the session failed: " + head.error());
  } else if (head->status >= 400) {
    log_err("[MCP HTTP] Ending the session failed: HTTP " + std::to_string(head->status));
  }
}

// A streamable server's word for a session it no longer knows: 404, or 400
// whose body says the session id is not valid (servers on the official SDK).
bool session_forgotten(long status, const std::string& body) {
  if (status == 404) return true;
  if (status != 400) return false;
  std::string lower = body;
  // The cast to unsigned char is needed: tolower has undefined behaviour for negative values, and
  // the body may hold bytes above 0x7f.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Both parts must be there: "Session abc has expired" matches through "session" and "expired",
  // while a 400 saying "invalid params" has no "session" and stays an ordinary error.
  if (!contains(lower, "session")) return false;
  for (std::string_view word : {"no valid", "not valid", "invalid", "not found", "unknown", "expired"})
    if (contains(lower, word)) return true;
  return false;
}

// Starts a new session in place of `stale`: initialize, the initialized
// notification, the new session id. Another send that renewed first is taken as is.
Result<void> renew_session(HttpMcpConnection& conn, const std::string& endpoint, const std::string& stale,
                           const HttpMcpLimits& limits) {
  std::lock_guard<std::mutex> one_at_a_time(conn.session_renewal);
  // Two sends refused with session A meet at this lock. The first replaces A with B; the second
  // then finds B where it expected A and returns success, so its resend uses B. Without the
  // comparison it would start a third session.
  if (*conn.session_id.lock() != std::optional<std::string>(stale)) return {};
  log_out("[MCP HTTP] Session " + stale + " is gone, starting a new one");
  auto t = HttpTransfer::start(post_request(endpoint, initialize_text(), conn.headers, true, std::nullopt, limits));
  Result<HttpResponseHead> head = t ? (*t)->wait_headers() : Result<HttpResponseHead>::err(t.error());
  if (!head) return Result<void>::err(head.error());
  if (head->status >= 400) {
    return Result<void>::err("HTTP " + std::to_string(head->status) + ": " + excerpt(body_text_or_empty(**t)));
  }
  const std::string ct = visible_header(*head, "content-type");
  std::optional<std::string> session = visible_header_opt(*head, "mcp-session-id");
  std::optional<ojson> answer;
  if (contains(ct, "text/event-stream")) {
    answer = read_stream_answer(**t, limits.connect_stream, nullptr, {json(1), &conn.traffic}).answer;
  } else {
    answer = parse_json(body_text_or_empty(**t), nullptr);
  }
  // A JSON-RPC error is an object without "result", so a refused initialize fails here even under
  // HTTP 200.
  if (!answer || !answer->is_object() || !answer->contains("result")) {
    return Result<void>::err("no answer to initialize (status=" + std::to_string(head->status) + ", ct=" + ct + ")");
  }
  // Drops the initialize transfer before the next POST, since its event stream may still be open
  // although the answer has been read.
  t->reset();
  // Runs before the new id is published, as it may still change it. If the server gave none,
  // nullopt is stored and later sends carry no session header.
  notify_initialized(endpoint, conn.headers, session, limits);
  *conn.session_id.lock() = session;
  log_out("[MCP HTTP] New session: " + session.value_or("(none)"));
  return {};
}

// Neither transport answered: the user needs both causes to fix the address
// (a refused port, a path that answers 404), the first attempt's first.
std::string both_attempts_failed(const std::string& streamable, const std::string& sse) {
  return "Streamable HTTP: " + streamable + "\nSSE: " + sse;
}

// For a JSON body, result is the server's whole message with its jsonrpc and id members, not just
// the "result" inside it.
ojson connect_result(const std::string& id, const char* transport, ojson result) {
  return ojson{{"connectionId", id}, {"result", std::move(result)}, {"transport", transport}};
}

// One request's wait for its answer on the legacy SSE stream. Registered
// before the POST, so an answer that comes at once finds it.
class SseWait {
 public:
  SseWait(SseAnswers& answers, std::optional<json> id, std::string unreadable_prefix) : answers_(answers) {
    w_.id = std::move(id);
    w_.unreadable_prefix = std::move(unreadable_prefix);
    // Callers treat a refused add as a closed channel: open() is false, they return at once, and
    // the destructor has nothing to remove.
    added_ = answers_.add(w_);
  }
  // Runs on early returns too, such as a failed POST, so no waiter stays registered after its
  // request has ended.
  ~SseWait() {
    if (added_) answers_.remove(w_);
  }
  // A copy would carry added_ along and call remove for a registration it never made.
  SseWait(const SseWait&) = delete;
  SseWait& operator=(const SseWait&) = delete;
  bool open() const { return added_; }
  Result<ojson> answer(Clock::time_point deadline, const std::string& timeout_text, const std::string& closed_text) {
    return answers_.wait(w_, deadline, timeout_text, closed_text);
  }

 private:
  // A plain reference, so the caller must keep the answers alive; a send does so by holding the
  // connection's shared_ptr.
  SseAnswers& answers_;
  SseAnswers::Waiter w_;
  bool added_ = false;
};

Result<ojson> connect_sse(HttpMcpConnectionState& state, const std::string& id, const std::string& url,
                          const Headers& headers, const HttpMcpLimits& limits, const HttpConnectionLost& lost,
                          const SharedLogStore& logs) {
  log_out("[MCP HTTP] Trying SSE transport for " + url);
  auto endpoint_slot = std::make_shared<EndpointSlot>();
  SseReaderHandle reader;
  reader.answers = std::make_shared<SseAnswers>();
  // The server's own requests are answered with the initialize POST's headers.
  reader.replies = std::make_shared<ServerReplies>(headers, false, limits.request);
  const ServerTraffic traffic{reader.replies, logs};
  std::shared_ptr<StreamEndNotice> end_notice;
  // lost and id are captured by value, because the stream may end long after this function has
  // returned. Without a callback end_notice stays null, hence the tests before its use.
  if (lost) end_notice = std::make_shared<StreamEndNotice>([lost, id](const std::string& cause) { lost(id, cause); });
  // Taken before the reader starts, so limits.sse_endpoint covers opening the stream as well as
  // waiting for its endpoint event.
  auto started = Clock::now();
  start_sse_reader({url, headers, reader.answers, endpoint_slot, reader.cancel, end_notice, traffic});
  // A connect that fails stops its reader, or a server that sent the stream's
  // headers and then nothing would hold the thread and its socket for good.
  struct StopUnlessKept {
    SseReaderHandle& reader;
    bool kept = false;
    ~StopUnlessKept() {
      if (!kept) reader.stop();
    }
  } stop_unless_kept{reader};

  std::string endpoint;
  switch (endpoint_slot->wait(started + limits.sse_endpoint, endpoint)) {
    case EndpointSlot::Status::Value:
      break;
    case EndpointSlot::Status::Timeout:
      return Err("Timeout waiting for SSE endpoint event. Server may not support SSE transport.");
    case EndpointSlot::Status::Closed:
      return Err("SSE connection closed before sending endpoint");
  }
  auto resolved = resolve_sse_endpoint(url, endpoint);
  if (!resolved) return Err(resolved.error());
  log_out("[MCP HTTP] SSE endpoint resolved: " + *resolved);
  // The reader got these replies before the server had named its endpoint; from here on they have
  // an address to post to.
  reader.replies->set_endpoint(*resolved);

  const std::string closed_text = "SSE channel closed before receiving initialize response";
  SseWait wait(*reader.answers, json(1), "Invalid initialize response JSON: ");
  if (!wait.open()) return Err(closed_text);
  {
    // The block ends this transfer before the wait on the stream begins. The POST's own body is
    // read only for an error text, since the initialize answer arrives on the stream.
    auto t = HttpTransfer::start(post_request(*resolved, initialize_text(), headers, false, std::nullopt, limits));
    if (!t) return Err("Failed to send initialize via SSE endpoint: " + t.error());
    auto head = (*t)->wait_headers();
    if (!head) return Err("Failed to send initialize via SSE endpoint: " + head.error());
    if (head->status >= 400) {
      return Err("Initialize failed: HTTP " + std::to_string(head->status) + " - " + excerpt(body_text_or_empty(**t)));
    }
  }
  // The limit counts from here, so a slow POST does not use up the time allowed for the answer.
  auto answer = wait.answer(Clock::now() + limits.sse_initialize,
                            "Timeout waiting for initialize response on SSE stream", closed_text);
  if (!answer) return Err(answer.error());

  {
    // Its outcome does not matter; the server has answered initialize already.
    auto t = HttpTransfer::start(post_request(*resolved, initialized_text(), headers, false, std::nullopt, limits));
    // Waiting for the headers keeps the order: this notification is answered or has failed before
    // the connection is registered and can carry a request.
    if (t) (void)(*t)->wait_headers();
  }

  auto conn = std::make_shared<HttpMcpConnection>();
  conn->url = url;
  conn->headers = headers;
  *conn->message_endpoint.lock() = *resolved;
  conn->traffic = traffic;
  conn->reader_task = reader;
  conn->is_sse = true;
  conn->end_notice = end_notice;
  // The connection now holds a copy of the reader handle. Without this flag the guard's destructor
  // would stop the stream that the connection depends on.
  stop_unless_kept.kept = true;
  register_connection(state, id, std::move(conn));
  // Comes after the registration, so the id a loss is reported for is already in the map.
  if (end_notice) end_notice->arm();
  return connect_result(id, "sse", std::move(answer.value()));
}

// The id of an answer, for an error text.
std::string id_text(const ojson& message) {
  // end() stands both for a message that is not an object and for an object without an id, so each
  // reads as "null" in the error text.
  auto id = message.is_object() ? message.find("id") : message.end();
  return id == message.end() ? "null" : excerpt(dump_safe(*id));
}

}  // namespace

Result<std::string> resolve_sse_endpoint(const std::string& base, const std::string& endpoint) {
  if (endpoint.compare(0, 4, "http") == 0) return endpoint;
  CURLU* u = curl_url();
  if (!u) return Err("Invalid base URL: out of memory");
  struct Free {
    CURLU* u;
    ~Free() { curl_url_cleanup(u); }
  } free_u{u};
  CURLUcode rc = curl_url_set(u, CURLUPART_URL, base.c_str(), 0);
  if (rc != CURLUE_OK) return Err(std::string("Invalid base URL: ") + curl_url_strerror(rc));
  // Setting a URL on a handle that already holds one resolves it against that one: from a base
  // path of /v1/sse, "/messages" replaces the whole path, while "messages" gives /v1/messages.
  rc = curl_url_set(u, CURLUPART_URL, endpoint.c_str(), 0);
  if (rc != CURLUE_OK) return Err(std::string("Failed to resolve endpoint URL: ") + curl_url_strerror(rc));
  char* out = nullptr;
  rc = curl_url_get(u, CURLUPART_URL, &out, 0);
  if (rc != CURLUE_OK) return Err(std::string("Failed to resolve endpoint URL: ") + curl_url_strerror(rc));
  // Copied before the release: the buffer from curl_url_get is libcurl's and has to go back
  // through curl_free.
  std::string resolved(out);
  curl_free(out);
  return resolved;
}

std::string new_http_connection_id() { return "http_" + new_uuid_v4(); }

// An empty value passes, so a caller that needs content must test for it separately.
bool is_visible_header_value(std::string_view v) {
  for (unsigned char c : v) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

ojson build_http_message(const std::string& method, const std::optional<ojson>& params, const std::optional<json>& id) {
  // Our own members in ascending order; the params inside them are the page's, in its order.
  ojson msg = ojson::object();
  // A null id is left out just like a missing one. The send applies the same test, so such a
  // request has no id to match an answer against.
  if (id && !id->is_null()) msg["id"] = ojson(*id);
  msg["jsonrpc"] = "2.0";
  msg["method"] = method;
  msg["params"] = (params && !params->is_null()) ? *params : ojson::object();
  return msg;
}

bool same_jsonrpc_id(const json& a, const json& b) {
  if (a.is_number() && b.is_number()) {
    // Plain json equality would call 1 and 1.0 equal; here an integer and a float are different
    // ids.
    if (a.is_number_float() != b.is_number_float()) return false;
    if (a.is_number_float()) return a.get<double>() == b.get<double>();
    // Integers of either signedness.
    bool an = a.is_number_integer() && !a.is_number_unsigned() && a.get<int64_t>() < 0;
    bool bn = b.is_number_integer() && !b.is_number_unsigned() && b.get<int64_t>() < 0;
    // Signs are compared before any conversion: as uint64_t, -1 would turn into
    // 18446744073709551615 and match that id. A signed 5 and an unsigned 5 still match.
    if (an != bn) return false;
    if (an) return a.get<int64_t>() == b.get<int64_t>();
    return a.get<uint64_t>() == b.get<uint64_t>();
  }
  // Strings and mixed types end up here, so the string "1" does not match the number 1.
  return a == b;
}

Result<ojson> mcp_connect_http(HttpMcpConnectionState& state, const std::string& url, const Headers& headers,
                               const HttpMcpLimits& limits, const HttpConnectionLost& lost,
                               const SharedLogStore& logs) {
  // One id serves both attempts, so the id given to the lost callback is the connectionId the
  // caller receives.
  const std::string id = new_http_connection_id();
  auto replies = std::make_shared<ServerReplies>(headers, true, limits.request);
  // A streamable server takes replies at the URL itself, so the address is known at once, unlike
  // in connect_sse.
  replies->set_endpoint(url);
  const ServerTraffic traffic{replies, logs};

  auto t = HttpTransfer::start(post_request(url, initialize_text(), headers, true, std::nullopt, limits));
  Result<HttpResponseHead> head = t ? (*t)->wait_headers() : Result<HttpResponseHead>::err(t.error());
  if (!head) {
    log_out("[MCP HTTP] Streamable POST failed: " + head.error() + ", trying SSE transport");
    auto sse = connect_sse(state, id, url, headers, limits, lost, logs);
    if (!sse) return Err(both_attempts_failed(head.error(), sse.error()));
    return sse;
  }
  const long status = head->status;
  const std::string ct = visible_header(*head, "content-type");
  std::optional<std::string> session = visible_header_opt(*head, "mcp-session-id");

  const char* transport = nullptr;
  std::string stream_failure;
  ojson answer;
  // Any other status or type leaves transport null and leads to the SSE attempt. The type is
  // searched, not compared, because it may carry a suffix such as "; charset=utf-8".
  if (status == 200 && contains(ct, "application/json")) {
    auto body = read_body(**t);
    // Once the server has claimed JSON, an unreadable or invalid body ends the connect; no SSE
    // attempt follows.
    if (!body) return Err(body.error());
    std::string error;
    auto parsed = parse_json(lossy_utf8(*body), &error);
    if (!parsed) return Err("Invalid JSON: " + error);
    answer = std::move(*parsed);
    transport = "streamable";
  } else if (status == 200 && contains(ct, "text/event-stream")) {
    auto found = read_stream_answer(**t, limits.connect_stream, nullptr, {json(1), &traffic});
    if (found.answer) {
      answer = std::move(*found.answer);
      transport = "streamable-sse";
    } else {
      // A stream that ended without a stated failure gets a text of its own, so the combined error
      // still gives a cause for this attempt.
      stream_failure = found.failure.empty() ? "no answer in the event stream" : found.failure;
      if (!found.failure.empty()) log_err("[MCP HTTP] " + found.failure);
    }
  }
  if (!transport) {
    log_out("[MCP HTTP] Streamable HTTP returned status=" + std::to_string(status) + ", ct=" + ct +
            ", falling back to SSE transport");
    t->reset();  // close the streamable attempt before opening the stream
    // head is held here by value, so it can still be read after the transfer has been dropped.
    const auto challenge = auth_challenge_line(*head);
    auto sse = connect_sse(state, id, url, headers, limits, lost, logs);
    if (!sse) {
      // A 404 with type text/html reads "HTTP 404 (text/html)"; without a readable type it is just
      // "HTTP 404".
      std::string streamable = "HTTP " + std::to_string(status) + (ct.empty() ? "" : " (" + ct + ")");
      if (!stream_failure.empty()) streamable += ": " + stream_failure;
      return Err(with_auth_challenge(both_attempts_failed(streamable, sse.error()), challenge));
    }
    return sse;
  }

  t->reset();
  notify_initialized(url, headers, session, limits);

  auto conn = std::make_shared<HttpMcpConnection>();
  conn->url = url;
  conn->headers = headers;
  *conn->message_endpoint.lock() = url;
  *conn->session_id.lock() = session;
  conn->traffic = traffic;
  // reader_task and end_notice stay unset on this transport, which is what the tests in
  // mcp_http_disconnect rely on.
  conn->is_sse = false;
  register_connection(state, id, std::move(conn));
  return connect_result(id, transport, std::move(answer));
}

namespace {

// A JSON body is the answer to the request it was posted with: one that
// carries another request's id is refused, naming both.
Result<ojson> matching_body(ojson body, const std::optional<json>& want) {
  if (want && body.is_object()) {
    auto id = body.find("id");
    // Only an id that is present, not null and different is refused. A null id passes because
    // JSON-RPC uses it in errors for requests whose id could not be read.
    if (id != body.end() && !id->is_null() && !same_jsonrpc_id(json(*id), *want)) {
      return Err("The server answered with id " + id_text(body) + ", not the request's id " +
                 excerpt(dump_safe(*want)));
    }
  }
  return body;
}

// renew is true on the first try and false on the resend, so one call posts its message at most
// twice and renews the session at most once.
Result<ojson> mcp_http_send_once(HttpMcpConnectionState& state, const std::shared_ptr<HttpMcpConnection>& conn,
                                 const std::string& method, const std::optional<ojson>& params,
                                 const std::optional<json>& id, const HttpMcpLimits& limits, bool renew) {
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  const bool notification = method.rfind("notifications/", 0) == 0;
  const ojson message = build_http_message(method, params, id);
  const std::string endpoint = *conn->message_endpoint.lock();
  // Both values are copies, so no lock is held during the POST. This one is also what
  // renew_session compares with the current id to see whether another send has renewed already.
  const std::optional<std::string> session = *conn->session_id.lock();
  const std::optional<json> want = id && !id->is_null() ? id : std::nullopt;

  // On the legacy SSE transport the answer comes on the stream: the wait is
  // registered before the POST, so an answer that comes at once finds it.
  std::optional<SseWait> sse_wait;
  if (conn->is_sse && !notification) {
    sse_wait.emplace(*conn->reader_task->answers, want, "Invalid response JSON: ");
    if (!sse_wait->open()) return Err(kSseChannelClosed);
  }

  auto t = HttpTransfer::start(post_request(endpoint, dump_safe(message), conn->headers, true, session, limits));
  if (!t) return Err("HTTP send failed: " + t.error());
  auto head = (*t)->wait_headers();
  if (!head) return Err("HTTP send failed: " + head.error());
  const long status = head->status;
  const std::string ct = visible_header(*head, "content-type");
  // Stored before the status is looked at, so an id that comes with an error or with a
  // notification's answer is kept for the next send too.
  if (auto new_session = visible_header_opt(*head, "mcp-session-id")) *conn->session_id.lock() = *new_session;

  // A notification gets no JSON-RPC answer, so the caller receives an empty result made here as
  // soon as the headers have arrived, whatever the status.
  if (notification) return ojson{{"id", nullptr}, {"jsonrpc", "2.0"}, {"result", ojson::object()}};

  if (status >= 400) {
    std::string body = body_text_or_empty(**t);
    std::string text =
        with_auth_challenge("HTTP " + std::to_string(status) + ": " + excerpt(body), auth_challenge_line(*head));
    // A server that restarted forgets its sessions: start a new one once and send again.
    if (!conn->is_sse && session && renew && session_forgotten(status, body)) {
      t->reset();
      auto renewed = renew_session(*conn, endpoint, *session, limits);
      if (!renewed.ok()) return Err(text + "; " + kSessionRenewalFailed + renewed.error());
      // The call reads session_id again from the connection, so the resend carries the new id.
      return mcp_http_send_once(state, conn, method, params, id, limits, false);
    }
    return Err(text);
  }

  if (sse_wait) {
    t->reset();  // the answer comes on the stream, not in this body
    return sse_wait->answer(Clock::now() + limits.sse_answer, "Timeout waiting for response to '" + method + "'",
                            kSseChannelClosed);
  }

  if (contains(ct, "text/event-stream")) {
    // Lets the reader resume at the same endpoint. It points to the connection's live session_id,
    // not to the copy above, so an id replaced in the meantime can be seen; conn outlives the
    // call.
    const StreamResume resume{endpoint, &conn->headers, &conn->session_id, limits.request};
    auto found = read_stream_answer(**t, limits.send_stream, &resume, {want, &conn->traffic});
    if (found.answer) return std::move(*found.answer);
    std::string text = "Failed to parse SSE response for '" + method + "'";
    if (!found.failure.empty()) text += ": " + found.failure;
    return Err(text);
  }
  auto read = read_body(**t);
  // Only the size limit keeps its own error text. Any other read failure counts as an empty body
  // and ends in empty_text, which names the status and type.
  if (!read && read.error() == message_too_large_text()) return Err(read.error());
  std::string body = read ? lossy_utf8(*read) : std::string();
  const std::string empty_text =
      "Empty or unparseable response for '" + method + "' (status=" + std::to_string(status) + ", ct=" + ct + ")";
  if (contains(ct, "application/json")) {
    if (body.empty()) return Err(empty_text);
    std::string error;
    auto parsed = parse_json(body, &error);
    if (!parsed) return Err("Invalid JSON: " + error);
    return matching_body(std::move(*parsed), want);
  }
  // A body with another content type, or none, is still tried as JSON. A parse error is not
  // reported here, since the body may never have been meant as JSON.
  if (!body.empty()) {
    if (auto parsed = parse_json(body, nullptr)) return matching_body(std::move(*parsed), want);
  }
  return Err(empty_text);
}

}  // namespace

Result<ojson> mcp_http_send(HttpMcpConnectionState& state, const std::string& connection_id, const std::string& method,
                            const std::optional<ojson>& params, const std::optional<json>& id,
                            const HttpMcpLimits& limits) {
  std::shared_ptr<HttpMcpConnection> conn;
  {
    auto g = state.connections.lock();
    auto it = g->find(connection_id);
    // The copied shared_ptr keeps the connection alive through the send, even if a disconnect
    // takes it out of the map meanwhile. The map's lock is released before any network wait.
    if (it != g->end()) conn = it->second;
  }
  if (!conn) return Err("HTTP connection not found: " + connection_id);
  return mcp_http_send_once(state, conn, method, params, id, limits, true);
}

void mcp_http_disconnect(HttpMcpConnectionState& state, const std::string& connection_id, const HttpMcpLimits& limits) {
  std::shared_ptr<HttpMcpConnection> removed;
  {
    auto g = state.connections.lock();
    auto it = g->find(connection_id);
    if (it == g->end()) return;
    // Moved out before the erase, so stopping the reader and waiting for the server happen without
    // the map's lock. A second disconnect for the same id finds nothing and returns.
    removed = std::move(it->second);
    g->erase(it);
  }
  // Withdrawn before the stop, so the stream's end that the stop brings about is not reported as a
  // lost connection.
  if (removed->end_notice) removed->end_notice->withdraw();
  if (removed->reader_task) removed->reader_task->stop();
  const std::optional<std::string> session = *removed->session_id.lock();
  // A server that never gave a session id has none to end, so no DELETE is sent.
  if (session) {
    const std::string endpoint = *removed->message_endpoint.lock();
    end_session(*removed, endpoint, *session, limits);
  }
  log_out("[MCP HTTP] Disconnected: " + connection_id);
}

}  // namespace quillory::mcp
