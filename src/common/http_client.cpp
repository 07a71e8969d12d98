/*
 * Performs HTTP requests over libcurl, one easy and one multi handle per transfer, on the thread
 * that asks for results. HttpTransfer::start checks the request and configures the first hop; the
 * transfer then advances only inside pump, which wait_headers and next_chunk call with the
 * condition they wait for. libcurl's callbacks fill state in Impl (headers, pending body bytes, a
 * redirect target), and pump reads it to finish, wait or move on to the next hop. HttpCancel
 * reaches in from other threads through an atomic flag and a mutex. http_fetch and http_stream
 * wrap the sequence: start, wait for the head, drain the chunks.
 */
#include "common/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace quillory {

namespace {

constexpr const char* kProtocols = "http,https";

// Folds ASCII letters by hand, so the result does not depend on the locale; bytes from 0x80 up
// must match exactly.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool is_tchar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 maps upper case onto lower case ('A' 0x41 becomes 0x61), so one range test
  // covers both.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  // strchr also finds the terminating NUL of its string, so byte 0 has to be ruled out separately.
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

// Printable form of a header name for error texts (control bytes escaped).
std::string shown(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      // High four bits first, then the low four: a newline (0x0a) comes out as \x0a. Bytes from
      // 0x7f up take this path too.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Strips CR and LF as well as blanks and tabs; a text of nothing else ends with b equal to e and
// gives an empty string.
std::string trim_ows(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

bool has_header(const HttpHeaders& h, std::string_view name) {
  return std::any_of(h.begin(), h.end(), [&](const auto& kv) { return iequals(kv.first, name); });
}

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v;
}

}  // namespace

void http_global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// ---------------------------------------------------------------- checks

Result<void> check_header(std::string_view name, std::string_view value) {
  if (name.empty()) return Err("invalid HTTP header: empty name");
  for (unsigned char c : name) {
    if (!is_tchar(c)) return Err("invalid HTTP header name \"" + shown(name) + "\"");
  }
  for (unsigned char c : value) {
    // These three are tested ahead of the general control-character check so that they get their
    // own message. CR and LF would end the header line, and NUL would cut the C string handed to
    // libcurl. Bytes from 0x80 up are accepted.
    if (c == '\r' || c == '\n' || c == '\0') {
      // The name can be quoted unescaped here, since the loop above has already limited it to
      // token characters.
      return Err("invalid HTTP header value for \"" + std::string(name) + "\": contains CR, LF or NUL");
    }
    if ((c < 0x20 && c != '\t') || c == 0x7f) {
      return Err("invalid HTTP header value for \"" + std::string(name) + "\": contains a control character");
    }
  }
  return {};
}

bool is_http_url(std::string_view url) {
  auto starts = [&](std::string_view p) { return url.size() >= p.size() && iequals(url.substr(0, p.size()), p); };
  return starts("http://") || starts("https://");
}

std::optional<std::string> upper_case_http_proxy(std::string_view url) {
  auto starts = [&](std::string_view p) { return url.size() >= p.size() && iequals(url.substr(0, p.size()), p); };
  if (!starts("http://")) return std::nullopt;
  if (env("http_proxy")) return std::nullopt;  // libcurl uses it itself
  const char* upper = env("HTTP_PROXY");
  // An empty HTTP_PROXY counts as unset, while an empty http_proxy above counts as set and leaves
  // the choice to libcurl.
  if (!upper || !*upper) return std::nullopt;
  return std::string(upper);
}

// The wording comes from the table, not from the server's status line, so a code reads the same
// whichever server sent it. Codes are matched exactly; one missing from the table, such as 306,
// gets the unknown text.
std::string status_with_reason(long status) {
  struct Row {
    long code;
    const char* reason;
  };
  static const Row rows[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const auto& r : rows) {
    if (r.code == status) return std::to_string(status) + " " + r.reason;
  }
  return std::to_string(status) + " <unknown status code>";
}

std::optional<std::string> HttpResponseHead::header(std::string_view name) const {
  std::optional<std::string> found;
  for (const auto& [k, v] : headers) {
    // Overwritten on each match, which is what makes the last value win. redirect_target, by
    // contrast, keeps the first Location.
    if (iequals(k, name)) found = v;
  }
  return found;
}

// ---------------------------------------------------------------- cancel

void HttpCancel::cancel() {
  // The flag goes up before the wake-up, so a pump woken by it sees the cancellation. With no
  // transfer attached the flag alone does the work: the next pump finds it before touching the
  // network.
  flag_.store(true);
  std::lock_guard<std::mutex> g(mutex_);
  // Called under the mutex so that detach, and with it the destruction of the multi handle, has to
  // wait until the wake-up is over. curl_multi_wakeup is made to be called from another thread,
  // and one that arrives just before curl_multi_poll makes that poll return at once.
  if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void HttpCancel::attach(void* multi) {
  std::lock_guard<std::mutex> g(mutex_);
  multi_ = multi;
}

void HttpCancel::detach() {
  std::lock_guard<std::mutex> g(mutex_);
  multi_ = nullptr;
}

// ---------------------------------------------------------------- origins

namespace {

struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::string lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::optional<Origin> origin_of(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<Origin> out;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    // Null from the start because the chain below stops at the first failure, and the strings it
    // did not reach are still passed to curl_free.
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      out = Origin{lowered(scheme), lowered(host), port};
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return out;
}

// Names under "invalid" are reserved never to resolve. Asking the resolver
// anyway waits out its time-out (20 s and more) when no name server answers.
bool never_resolves(std::string host) {
  while (!host.empty() && host.back() == '.') host.pop_back();
  // Trailing dots are already gone, so "a.invalid." matches. The dot in the suffix keeps a name
  // like "notinvalid" out.
  return host == "invalid" || host.ends_with(".invalid");
}

bool named_one_of(std::string_view name, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return iequals(name, n); });
}

// The headers a request keeps on another origin: they say what the body is
// and what answer is wanted, never who is asking.
bool travels_to_other_origins(std::string_view name) {
  return named_one_of(name, {"Accept", "Accept-Language", "Content-Language", "Content-Type"});
}

// The headers that describe a body, dropped with it.
bool describes_body(std::string_view name) {
  return named_one_of(name,
                      {"Content-Type", "Content-Length", "Content-Encoding", "Content-Language", "Content-Location"});
}

// `ref` read against `base` as a browser reads a Location; nothing when it
// cannot be read. Other schemes are kept so the caller can name them.
std::optional<std::string> resolved_url(const std::string& base, const std::string& ref) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<std::string> out;
  char* text = nullptr;
  if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, ref.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE | CURLU_NON_SUPPORT_SCHEME) ==
          CURLUE_OK &&
      curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK) {
    out = std::string(text);
  }
  curl_free(text);
  curl_url_cleanup(u);
  return out;
}

// 304 and 305 are left out, so they reach the caller as ordinary final answers.
bool is_redirect_status(long code) {
  return code == 300 || code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

}  // namespace

bool same_origin(const std::string& from, const std::string& to) {
  auto a = origin_of(from), b = origin_of(to);
  // Both must parse; two unreadable URLs are not the same origin.
  return a && b && *a == *b;
}

// ---------------------------------------------------------------- transfer

struct HttpTransfer::Impl {
  HttpRequest req;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* header_list = nullptr;
  std::shared_ptr<HttpCancel> cancel;
  char errbuf[CURL_ERROR_SIZE] = {0};

  // The hop under way: redirects change these.
  std::string url;
  std::string method;
  bool with_body = false;
  bool left_origin = false;  // once set, the origin's own headers are gone for good
  long hops = 0;
  HttpClock::time_point started = HttpClock::now();

  // Filled by the callbacks.
  HttpHeaders current_headers;  // of the response being received
  // True once head holds the answer the caller will see. From then on header lines no longer
  // change head, and wait_headers returns at once.
  bool head_final = false;
  HttpResponseHead head;
  std::string pending;  // body bytes not yet handed out
  // Set when a redirect's headers are complete: where to go, and its status.
  std::optional<std::string> redirect_to;
  long redirect_status = 0;

  bool done = false;
  CURLcode result = CURLE_OK;
  std::string multi_error;

  ~Impl() {
    // Detaching comes first, so a cancel() from another thread can no longer reach the multi
    // handle freed below. The easy handle leaves the multi before either is cleaned up, and the
    // header list goes last because the easy handle refers to it.
    if (cancel) cancel->detach();
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    if (header_list) curl_slist_free_all(header_list);
  }

  // From most to least specific: an error from the multi handle or from following a redirect, then
  // libcurl's detailed text, then the generic text for the result code.
  std::string error_text() const {
    if (!multi_error.empty()) return multi_error;
    if (errbuf[0]) return errbuf;
    return curl_easy_strerror(result);
  }

  // Where a complete redirect answer leads, when it is to be followed: its
  // Location resolved against this hop's URL.
  std::optional<std::string> redirect_target(long code) const {
    // Returning nothing here or below does not fail the transfer: on_header then hands the 3xx
    // answer to the caller as the final one. That covers redirects switched off, a missing or
    // empty Location and one that cannot be resolved.
    if (!req.follow_redirects || !is_redirect_status(code)) return std::nullopt;
    std::optional<std::string> location;
    for (const auto& [k, v] : current_headers) {
      if (iequals(k, "location") && !location) location = v;
    }
    if (!location || location->empty()) return std::nullopt;
    return resolved_url(url, *location);
  }

  void take_head(long code) {
    head_final = true;
    head.status = code;
    head.headers = current_headers;
  }

  // Called by libcurl once per header line. Each path returns the full length, because any other
  // value makes libcurl abort the transfer.
  static size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* self = static_cast<Impl*>(user);
    size_t len = size * n;
    std::string_view line(data, len);
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
      // A status line opens a new response, so the headers of a preceding 1xx answer are dropped
      // here.
      self->current_headers.clear();
      return len;
    }
    std::string_view bare = line;
    while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r')) bare.remove_suffix(1);
    if (bare.empty()) {
      long code = 0;
      curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &code);
      // An interim answer is followed by another one. 101 is the exception: no further HTTP
      // response comes after it, so it counts as final.
      bool interim = code >= 100 && code < 200 && code != 101;
      // A blank line can also end the trailers of a chunked body; with head_final already set,
      // those must not replace the head.
      if (interim || self->head_final || self->redirect_to) return len;
      if (auto target = self->redirect_target(code)) {
        self->redirect_to = std::move(target);
        self->redirect_status = code;
      } else {
        self->take_head(code);
      }
      return len;
    }
    if ((bare[0] == ' ' || bare[0] == '\t') && !self->current_headers.empty()) {
      // Folded continuation of the previous header.
      self->current_headers.back().second += " " + trim_ows(bare);
      return len;
    }
    size_t colon = bare.find(':');
    if (colon == std::string_view::npos) return len;
    self->current_headers.emplace_back(std::string(bare.substr(0, colon)), trim_ows(bare.substr(colon + 1)));
    return len;
  }

  static size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (self->redirect_to) return size * n;  // a redirect's own body is not wanted
    if (!self->head_final) {
      // Some answers (HTTP/1.0 without headers) reach the body without a blank line.
      long code = 0;
      curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &code);
      self->take_head(code);
    }
    self->pending.append(data, size * n);
    // Reporting all bytes as taken keeps the transfer going; the bytes wait in pending until
    // next_chunk collects them.
    return size * n;
  }

  bool header_goes_along(std::string_view name) const {
    // Tested before the body rule, and both must pass: on a foreign origin Content-Type goes along
    // only while the body does too.
    if (left_origin && !travels_to_other_origins(name)) return false;
    return with_body || !describes_body(name);
  }

  // Sets the easy handle up for the hop to `url`.
  Result<void> configure() {
    // Runs before the handle is touched, for redirect targets as well as for the first URL.
    if (auto origin = origin_of(url); origin && never_resolves(origin->host))
      return Result<void>::err("Could not resolve host: " + origin->host + " (a name under .invalid never resolves)");
    CURL* e = easy;
    errbuf[0] = 0;
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
    // Keeps libcurl from using signals for its time-outs, which do not mix with several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
    // Each hop is made here, so its headers can be chosen for where it goes.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // Without this, a proxy's answer to CONNECT would reach on_header and its 200 would be taken
    // for the server's final head.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    if (req.ca_file) curl_easy_setopt(e, CURLOPT_CAINFO, req.ca_file->c_str());
    if (req.timeout) {
      // One limit for the whole chain of hops.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(started + *req.timeout - HttpClock::now()).count();
      // Zero must be caught here, since libcurl reads a time-out of 0 as no limit. Rounding up
      // turns a remaining 0.3 ms into 1, not 0. Example: a 5000 ms limit with 1200 ms used by
      // earlier hops leaves 3800 for this one.
      if (left <= 0) {
        return Result<void>::err("Operation timed out after " + std::to_string(req.timeout->count()) +
                                 " milliseconds while following redirects");
      }
      curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
    }

    if (req.proxy == ProxyMode::None) {
      curl_easy_setopt(e, CURLOPT_PROXY, "");  // also turns off the proxy variables
    } else if (auto upper = upper_case_http_proxy(url)) {
      curl_easy_setopt(e, CURLOPT_PROXY, upper->c_str());
      const char* np = env("no_proxy");
      // The lower-case name wins when it is set, even to an empty text.
      if (!np) np = env("NO_PROXY");
      if (np) curl_easy_setopt(e, CURLOPT_NOPROXY, np);
    }
    // Otherwise libcurl reads the remaining variables itself for each URL it visits.

    const std::string& m = method;
    // A GET that carries a body skips this branch and is sent through the POST path below, with
    // its method name put back by CURLOPT_CUSTOMREQUEST.
    if (m == "GET" && !with_body) {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (m == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);  // no body is read, so the answer ends with its headers
    } else if (m == "POST" || with_body) {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      // An explicit size: the body may hold NUL bytes, and libcurl must not read stdin.
      const char* data = with_body && req.body ? req.body->data() : "";
      size_t size = with_body && req.body ? req.body->size() : 0;
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
      // libcurl does not copy these bytes; they stay valid because req lives as long as the
      // transfer.
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, data);
      if (m != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
    } else {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
    }

    // The old list may go now: on a redirect, curl_easy_reset has already made the easy handle
    // forget it.
    if (header_list) curl_slist_free_all(header_list);
    header_list = nullptr;
    HttpHeaders sent;
    for (const auto& kv : req.headers) {
      if (header_goes_along(kv.first)) sent.push_back(kv);
    }
    for (const auto& [k, v] : sent) {
      // "Name:" would make libcurl drop the header; "Name;" sends it empty.
      std::string line = v.empty() ? k + ";" : k + ": " + v;
      header_list = curl_slist_append(header_list, line.c_str());
    }
    // Keep libcurl from adding what the caller did not ask for.
    if (!has_header(sent, "Content-Type")) header_list = curl_slist_append(header_list, "Content-Type:");
    if (!has_header(sent, "Expect")) header_list = curl_slist_append(header_list, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, header_list);

    // Nothing is sent yet; the request goes out when pump first calls curl_multi_perform.
    CURLMcode mc = curl_multi_add_handle(multi, e);
    if (mc != CURLM_OK) return Result<void>::err(curl_multi_strerror(mc));
    return {};
  }

  // Leaves the redirect answer unread and makes the next hop.
  Result<void> follow_redirect() {
    std::string target = std::move(*redirect_to);
    // Must be empty before the next hop runs, or on_header and on_body would ignore its answer and
    // pump would try to redirect again.
    redirect_to.reset();
    // Counted before the test: with a limit of 10 the eleventh redirect fails, and with 0 the
    // first one does.
    if (++hops > req.max_redirects) {
      return Result<void>::err("Maximum (" + std::to_string(req.max_redirects) + ") redirects followed");
    }
    if (!is_http_url(target)) {
      return Result<void>::err("Redirect to a URL scheme that is not allowed (only http and https): " +
                               shown(target.substr(0, target.find(':'))));
    }
    long code = redirect_status;
    // 303 leaves HEAD alone, so a HEAD request never becomes a GET. 307, 308 and 300 match neither
    // case and keep method and body.
    if (((code == 301 || code == 302) && method == "POST") || (code == 303 && method != "GET" && method != "HEAD")) {
      method = "GET";
      with_body = false;
    }
    // Compared with the first URL, not the previous hop, and never set back to false: going from a
    // to b and back to a still leaves the first origin's headers off.
    if (!same_origin(req.url, target)) left_origin = true;
    url = std::move(target);
    // The handle has to leave the multi before it is reset and set up again; configure adds it
    // back and starts the new hop.
    curl_multi_remove_handle(multi, easy);
    curl_easy_reset(easy);  // keeps the connections and caches
    current_headers.clear();
    pending.clear();
    return configure();
  }

  enum class Wait { Ready, Done, Timeout, Cancelled };

  // Runs the transfer until ready() holds, it ends, it is cancelled or the deadline passes. Done
  // covers success and failure alike; callers tell them apart by result and multi_error. A Timeout
  // leaves the transfer intact, so the same call can be made again.
  Wait pump(const std::function<bool()>& ready, std::optional<HttpClock::time_point> deadline) {
    for (;;) {
      // Checked before done and the cancel flag, so what has already arrived is handed out first,
      // even after the transfer ended or was cancelled.
      if (ready()) return Wait::Ready;
      if (done) return Wait::Done;
      if (cancel->cancelled()) return Wait::Cancelled;
      int running = 0;
      CURLMcode mc = curl_multi_perform(multi, &running);
      if (mc != CURLM_OK) {
        done = true;
        multi_error = curl_multi_strerror(mc);
        return Wait::Done;
      }
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        // With a redirect pending, the end of the old hop is no end of the transfer, and its
        // result is ignored, even an error.
        if (msg->msg == CURLMSG_DONE && !redirect_to) {
          done = true;
          result = msg->data.result;
        }
      }
      if (redirect_to) {
        auto next = follow_redirect();
        if (!next) {
          done = true;
          multi_error = next.error();
          return Wait::Done;
        }
        // Back to the top so the new hop is driven at once, without waiting in the poll.
        continue;
      }
      if (ready()) return Wait::Ready;
      if (done) {
        // An answer that ended without a blank line or a body has not passed through take_head;
        // this gives the caller its status.
        if (result == CURLE_OK && !head_final) {
          long code = 0;
          curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
          take_head(code);
        }
        // The last curl_multi_perform may have delivered data as well as the end, so ready() gets
        // another look before Done is reported.
        return ready() ? Wait::Ready : Wait::Done;
      }
      if (cancel->cancelled()) return Wait::Cancelled;
      int wait_ms = 1000;
      if (deadline) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - HttpClock::now()).count();
        if (left <= 0) return Wait::Timeout;
        // At most a second per wait, and never past the deadline: with 2500 ms left and no
        // activity, the waits are about 1000, 1000 and 500. Network activity or a wake-up ends one
        // sooner.
        wait_ms = static_cast<int>(std::min<long long>(wait_ms, left));
      }
      curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr);
    }
  }
};

HttpTransfer::HttpTransfer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
HttpTransfer::~HttpTransfer() = default;

Result<std::unique_ptr<HttpTransfer>> HttpTransfer::start(HttpRequest request) {
  if (!is_http_url(request.url)) {
    std::string scheme = request.url.substr(0, request.url.find(':'));
    if (request.url.find("://") == std::string::npos) return Err("URL is not absolute: " + shown(request.url));
    return Err("URL scheme is not allowed (only http and https): " + shown(scheme));
  }
  for (const auto& [k, v] : request.headers) {
    auto ok = check_header(k, v);
    if (!ok) return Err(ok.error());
  }
  auto impl = std::make_unique<Impl>();
  impl->req = std::move(request);
  impl->url = impl->req.url;
  impl->method = impl->req.method;
  impl->with_body = impl->req.body.has_value();
  // There is always a token, so pump and cancel() need no null check.
  impl->cancel = impl->req.cancel ? impl->req.cancel : std::make_shared<HttpCancel>();
  impl->easy = curl_easy_init();
  impl->multi = curl_multi_init();
  if (!impl->easy || !impl->multi) return Err("could not create an HTTP transfer");
  auto configured = impl->configure();
  if (!configured) return Err(configured.error());
  // Attached last, once the transfer is ready to run. A cancel() that came earlier has set the
  // flag, which the first pump sees.
  impl->cancel->attach(impl->multi);
  return std::unique_ptr<HttpTransfer>(new HttpTransfer(std::move(impl)));
}

Result<HttpResponseHead> HttpTransfer::wait_headers(std::optional<HttpClock::time_point> deadline) {
  Impl& s = *impl_;
  auto w = s.pump([&] { return s.head_final; }, deadline);
  switch (w) {
    case Impl::Wait::Ready:
      return s.head;
    case Impl::Wait::Timeout:
      return Err("timed out waiting for response headers");
    case Impl::Wait::Cancelled:
      return Err("request cancelled");
    case Impl::Wait::Done:
      break;
  }
  return Err(s.error_text());
}

HttpChunk HttpTransfer::next_chunk(std::optional<HttpClock::time_point> deadline) {
  Impl& s = *impl_;
  auto w = s.pump([&] { return !s.pending.empty(); }, deadline);
  switch (w) {
    case Impl::Wait::Ready:
      // The exchange empties pending, so the next call waits for new bytes instead of returning
      // these again.
      return {ChunkStatus::Data, std::exchange(s.pending, {}), {}};
    case Impl::Wait::Timeout:
      return {ChunkStatus::Timeout, {}, {}};
    case Impl::Wait::Cancelled:
      return {ChunkStatus::Cancelled, {}, "request cancelled"};
    case Impl::Wait::Done:
      break;
  }
  // Both are needed: a failure from the multi handle or a redirect leaves result at CURLE_OK and
  // shows only in multi_error.
  if (s.result == CURLE_OK && s.multi_error.empty()) return {ChunkStatus::End, {}, {}};
  return {ChunkStatus::Error, {}, s.error_text()};
}

Result<std::string> HttpTransfer::read_rest() {
  std::string body;
  for (;;) {
    HttpChunk c = next_chunk();
    switch (c.status) {
      case ChunkStatus::Data:
        body += c.data;
        break;
      case ChunkStatus::End:
        return body;
      case ChunkStatus::Timeout:  // not reachable without a deadline
      case ChunkStatus::Cancelled:
      case ChunkStatus::Error:
        // The part of the body read so far is dropped; callers get the whole rest or an error.
        return Err(c.error);
    }
  }
}

void HttpTransfer::cancel() { impl_->cancel->cancel(); }

Result<HttpResponse> http_fetch(const HttpRequest& request) {
  auto t = HttpTransfer::start(request);
  if (!t) return Err(t.error());
  auto head = (*t)->wait_headers();
  if (!head) return Err(head.error());
  auto body = (*t)->read_rest();
  if (!body) return Err(body.error());
  return HttpResponse{head->status, std::move(head->headers), std::move(*body)};
}

Result<HttpResponseHead> http_stream(const HttpRequest& request,
                                     const std::function<void(const HttpResponseHead&)>& on_head,
                                     const std::function<bool(std::string_view)>& on_chunk) {
  auto t = HttpTransfer::start(request);
  if (!t) return Err(t.error());
  auto head = (*t)->wait_headers();
  if (!head) return Err(head.error());
  // on_head may be empty, but on_chunk is called without a check and must be set.
  if (on_head) on_head(*head);
  for (;;) {
    HttpChunk c = (*t)->next_chunk();
    if (c.status == ChunkStatus::End) return std::move(*head);
    if (c.status != ChunkStatus::Data) return Err(c.error);
    // Returning destroys the transfer, which closes it with the rest of the body unread.
    if (!on_chunk(c.data)) return std::move(*head);
  }
}

}  // namespace quillory
