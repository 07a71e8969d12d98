// The one HTTP client of the native side, a thin layer over libcurl.
//
// Every transfer:
//  - speaks http or https only, redirects included (file://, ftp:// ... are refused);
//  - refuses header names that are not HTTP tokens and values holding CR, LF, NUL
//    or another control character (tab is fine);
//  - adds nothing the caller did not ask for beyond libcurl's Host and "Accept: */*"
//    (no default Content-Type for a body, no "Expect: 100-continue");
//  - uses the proxy variables (http_proxy / HTTP_PROXY, https_proxy / HTTPS_PROXY,
//    all_proxy / ALL_PROXY, no_proxy / NO_PROXY) unless told not to;
//  - runs on its own curl_multi handle, driven by the calling thread, so waits
//    for headers and chunks end exactly at the caller's deadline, and cancel()
//    from any thread wakes the wait at once;
//  - follows redirects itself, hop by hop: once a redirect leaves the first
//    URL's origin (scheme, host and port) the request keeps only the headers
//    that describe its content (Accept, Accept-Language, Content-Language,
//    Content-Type); credentials, cookies, session ids and every other header
//    the caller set stay with the origin they were meant for, also when a
//    later redirect comes back to it.
//
// http_global_init() must run once before any thread starts.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace quillory {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;
using HttpClock = std::chrono::steady_clock;

// curl_global_init, once. Call at start-up before other threads exist.
void http_global_init();

enum class ProxyMode {
  Environment,  // the proxy variables apply
  None,         // never a proxy, whatever the environment says
};

// Stops a transfer from any thread. One token may be handed to several
// transfers in turn; once cancelled it stays cancelled.
class HttpCancel {
 public:
  void cancel();
  bool cancelled() const { return flag_.load(); }

 private:
  friend class HttpTransfer;
  void attach(void* multi);
  void detach();
  std::atomic<bool> flag_{false};
  std::mutex mutex_;
  void* multi_ = nullptr;  // CURLM* of the transfer running now
};

struct HttpRequest {
  // Upper case. A 301 or 302 turns a POST into a GET without its body, a 303
  // turns anything but GET and HEAD into one; 307 and 308 keep the method
  // and send the body again.
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;  // sent as given, in this order
  std::optional<std::string> body;
  ProxyMode proxy = ProxyMode::Environment;
  // Limit on the whole request, body included; nullopt = none.
  std::optional<std::chrono::milliseconds> timeout;
  bool follow_redirects = true;
  long max_redirects = 10;
  std::shared_ptr<HttpCancel> cancel;  // optional
  // PEM certificates trusted in place of the system's (local test servers).
  std::optional<std::string> ca_file;
};

struct HttpResponseHead {
  long status = 0;
  // The final response's headers (not those of redirects or 1xx answers),
  // names as the server sent them, values as raw bytes.
  HttpHeaders headers;
  // Last value of a header, name compared without case.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpResponse {
  long status = 0;
  HttpHeaders headers;
  std::string body;  // raw bytes
};

enum class ChunkStatus { Data, End, Timeout, Cancelled, Error };

struct HttpChunk {
  ChunkStatus status;
  std::string data;   // Data: the bytes that arrived since the last call
  std::string error;  // Error: the client's description
};

// One request, driven by the thread that calls its methods (one thread at a
// time); only cancel() may be called from elsewhere.
class HttpTransfer {
 public:
  // Checks the request (method, URL scheme, headers) and starts it.
  static Result<std::unique_ptr<HttpTransfer>> start(HttpRequest request);
  ~HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  // Blocks until the final response's headers are complete. Errors: the
  // client's description, "request cancelled", or at the deadline
  // "timed out waiting for response headers".
  Result<HttpResponseHead> wait_headers(std::optional<HttpClock::time_point> deadline = std::nullopt);
  // The next piece of the body; End once it is complete.
  HttpChunk next_chunk(std::optional<HttpClock::time_point> deadline = std::nullopt);
  // The rest of the body (no deadline beyond the request's own timeout).
  Result<std::string> read_rest();

  void cancel();

 private:
  struct Impl;
  explicit HttpTransfer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Whole request: headers and complete body.
Result<HttpResponse> http_fetch(const HttpRequest& request);

// Streams the body to on_chunk as it arrives; on_chunk returns false to stop
// early (the head is still returned). For downloads and long bodies.
Result<HttpResponseHead> http_stream(const HttpRequest& request,
                                     const std::function<void(const HttpResponseHead&)>& on_head,
                                     const std::function<bool(std::string_view)>& on_chunk);

// Header checks applied to every request; error text names the header, never its value.
Result<void> check_header(std::string_view name, std::string_view value);
// http or https (any case) followed by "://".
bool is_http_url(std::string_view url);
// The proxy named by HTTP_PROXY for an http URL when http_proxy is not set
// (libcurl reads only the lower-case name); nullopt otherwise.
std::optional<std::string> upper_case_http_proxy(std::string_view url);

// Whether a redirect from `from` to `to` stays on one origin: the same scheme,
// host and port (default ports filled in, case ignored). A URL that does not
// parse is on no origin.
bool same_origin(const std::string& from, const std::string& to);

// "200 OK", "404 Not Found", "599 <unknown status code>".
std::string status_with_reason(long status);

}  // namespace quillory
