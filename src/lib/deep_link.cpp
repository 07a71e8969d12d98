#include "lib/deep_link.h"

#include <glib.h>

#include <algorithm>
#include <array>

#include "common/text.h"

namespace quillory::lib {

namespace {

constexpr std::string_view kCloudExact = "quillory://auth";
constexpr std::string_view kCloudPrefix = "quillory://auth/";
constexpr std::string_view kOAuthPrefix = "quillory://oauth/callback";

// What differs between the two kinds. The event name serves both the page event raised by the
// script and the events emitted by the program.
struct Form {
  const char* event;
  const char* storage_key;
  const char* console_prefix;
  // Their order is the member order of the payload, and they are compared with the query keys
  // after decoding.
  std::array<const char*, 4> members;  // record member = query key
};

const Form kCloud{"vantrel-auth-callback",
                  "pending_vantrel_auth_callback",
                  "[Vantrel Auth]",
                  {"token", "apiUrl", "error", "error_description"}};
const Form kOAuth{
    "oauth-callback", "pending_oauth_callback", "[OAuth]", {"code", "state", "error", "error_description"}};

// Every kind but CloudSignIn gets the OAuth form, Unknown too, so a caller has to sort out Unknown
// beforehand, as route_deep_link does.
const Form& form_of(DeepLinkKind kind) { return kind == DeepLinkKind::CloudSignIn ? kCloud : kOAuth; }

// "+" to space, then "%XX" to its byte; a "%" without two hex digits stays as it is.
std::string form_decode(std::string_view in) {
  std::string out;
  // Decoding never lengthens the text: three bytes shrink to one and all others stay one.
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < in.size() && hex_value(in[i + 1]) >= 0 && hex_value(in[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, the letter "A".
      out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
      // Passes the two digits; the loop's own step passes the "%".
      i += 2;
    } else {
      out += c;
    }
  }
  // Repaired only once all bytes are in place, because one character may span several escapes:
  // "%C3%A9" is a single "é".
  return lossy_utf8(out);
}

std::string optional_text(const ojson& v) { return v.is_string() ? v.get<std::string>() : "(none)"; }

// The parser's message with the URL, should it quote it, cut to its loggable part.
std::string loggable_error(std::string message, const std::string& url) {
  const std::string shown = without_query(url);
  for (size_t at; !url.empty() && (at = message.find(url)) != std::string::npos;)
    message.replace(at, url.size(), shown);
  return message;
}

void route_form(const AppHandle& app, const std::string& url, DeepLinkKind kind, std::ostream& log) {
  const bool cloud = kind == DeepLinkKind::CloudSignIn;
  const std::string mark = cloud ? "🔐 " : "🔗 ";
  const Form& form = form_of(kind);
  if (cloud) {
    log_line(log, "🔐 Vantrel auth callback URL detected!");
  } else {
    log_line(log, "🔗 Processing URL: " + without_query(url));
    log_line(log, "🔗 OAuth callback URL detected!");
  }

  // On failure the page is told nothing; the log line is the only trace.
  auto query = url_query(url);
  if (!query.ok()) {
    log_line(log, (cloud ? "🔐 Failed to parse Vantrel auth URL: " : "🔗 Failed to parse URL: ") +
                      loggable_error(query.error(), url));
    return;
  }
  // Query keys that the form does not list are dropped here.
  ojson payload = deep_link_payload(kind, read_form_query(query.value()));

  if (cloud) {
    // Only the presence of the token is logged, never its value.
    log_line(log, std::string("🔐 Parsed token present: ") + (payload["token"].is_string() ? "true" : "false"));
    log_line(log, "🔐 Parsed apiUrl: " + optional_text(payload["apiUrl"]));
    log_line(log, "🔐 Emitting vantrel-auth-callback event");
  } else {
    log_line(log, std::string("🔗 Parsed code: ") + (payload["code"].is_string() ? "true" : "false"));
    // The state ties the answer to its request: as secret as the code.
    log_line(log, std::string("🔗 Parsed state: ") + (payload["state"].is_string() ? "***" : "(none)"));
    // Masked on a copy, since the page needs the real values. A null member stays null, so the log
    // still shows what was absent.
    ojson shown = payload;
    for (const char* key : {"code", "state"}) {
      if (shown[key].is_string()) shown[key] = "***";
    }
    log_line(log, "🔗 Emitting oauth-callback event with payload: " + dump_safe(shown));
  }

  if (app->has_window("main")) {
    // Focus, script and emission are handed to the main loop and not waited for.
    app->focus_main_window();
    // Written as soon as the request is handed over, so it does not prove that the window got the
    // focus.
    log_line(log, mark + "Main window focused");
    app->eval_in_page(deep_link_page_script(kind, payload));
    log_line(log, cloud ? "🔐 JavaScript executed to store Vantrel auth callback"
                        : "🔗 JavaScript executed to store callback");
    // This record has no timestamp; the script adds one to its own copy inside the page.
    app->emit_to_ordered("main", form.event, payload);
    log_line(log, mark + "Event emitted to window successfully!");
  }
  // Reached without a main window too, in which case it is the only delivery.
  app->emit_ordered(form.event, payload);
  log_line(log, mark + "Event emitted globally successfully!");
}

}  // namespace

void log_line(std::ostream& out, const std::string& line) { out << (line + "\n") << std::flush; }

// With neither mark present the search gives npos and the whole URL is kept.
std::string without_query(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

// Walks the raw pairs and copies all else unchanged: "x?code=1&b=2#f" becomes "x?code=***&b=2#f".
std::string with_masked_sign_in_values(const std::string& url) {
  const size_t query = url.find('?');
  if (query == std::string::npos) return url;
  const size_t end = std::min(url.find('#', query), url.size());
  std::string out = url.substr(0, query + 1);
  size_t at = query + 1;
  while (at <= end) {
    // Held at the end of the query, since the next "&" may lie in the fragment.
    size_t next = std::min(url.find('&', at), end);
    std::string pair = url.substr(at, next - at);
    const std::string key = pair.substr(0, pair.find('='));
    // A bare "code" without "=" has no value to hide and stays as it is.
    if ((key == "state" || key == "code") && pair.find('=') != std::string::npos) pair = key + "=***";
    out += pair;
    if (next < end) out += '&';
    at = next + 1;
  }
  return out + url.substr(end);
}

DeepLinkKind classify_deep_link(std::string_view url) {
  if (url == kCloudExact || url.starts_with(kCloudPrefix)) return DeepLinkKind::CloudSignIn;
  // Only the start is compared, so the query may follow directly.
  if (url.starts_with(kOAuthPrefix)) return DeepLinkKind::OAuthCallback;
  return DeepLinkKind::Unknown;
}

std::map<std::string, std::string> read_form_query(std::string_view query) {
  std::map<std::string, std::string> out;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    // Split before decoding and at the first "=": "a=b=c" gives "a" the value "b=c", and an
    // escaped "%3D" in a key does not split it.
    size_t eq = pair.find('=');
    std::string key = form_decode(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
    // Assignment replaces an earlier value; emplace would keep the first one instead.
    out[std::move(key)] = std::move(value);
  }
  return out;
}

Result<std::string> url_query(const std::string& url) {
  // The parser takes a C string and would stop at the NUL, silently dropping the rest.
  if (url.find('\0') != std::string::npos) return Err("URL contains a NUL byte");
  GError* error = nullptr;
  // Lenient like a browser's reading: stray spaces and lone "%" are kept, not refused.
  GUri* uri = g_uri_parse(url.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED), &error);
  if (!uri) {
    std::string text = error ? error->message : "invalid URL";
    if (error) g_error_free(error);
    return Err(text);
  }
  // Still percent-encoded, so read_form_query decodes exactly once and a "%26" inside a value
  // cannot split a pair.
  const char* q = g_uri_get_query(uri);
  // The text belongs to the parsed URI, so it is copied before the unref.
  std::string query = q ? q : "";
  g_uri_unref(uri);
  return query;
}

ojson deep_link_payload(DeepLinkKind kind, const std::map<std::string, std::string>& query) {
  ojson payload = ojson::object();
  for (const char* member : form_of(kind).members) {
    auto it = query.find(member);
    // Null keeps an absent member apart from an empty one: "code=" gives "".
    payload[member] = it == query.end() ? ojson(nullptr) : ojson(it->second);
  }
  return payload;
}

std::string script_json(const ojson& value) {
  // These characters only occur inside strings of the JSON text, where the
  // \u form means the same.
  std::string text = dump_safe(value);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '<')
      out += "\\u003c";
    else if (c == '>')
      out += "\\u003e";
    else if (c == '&')
      out += "\\u0026";
    else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
             (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      // The three bytes E2 80 A8 or E2 80 A9 are the UTF-8 forms of U+2028 and U+2029.
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else
      out += c;
  }
  return out;
}

// Builds a self-contained function call, so its variables stay out of the page's globals. Three
// nested try blocks limit a failure: an unreadable parked value gives an empty queue, a storage
// error is logged and the event still goes out, and the outermost catches the rest. An entry
// parked 300000 ms ago is kept and one of 300001 ms is dropped; an entry without a numeric
// timestamp never expires by age. A 65th entry pushes out the oldest.
std::string deep_link_page_script(DeepLinkKind kind, const ojson& payload) {
  const Form& f = form_of(kind);
  // Passing names through script_json also puts the quotes around them, so they go into the script
  // as complete literals.
  const std::string event = script_json(f.event), key = script_json(f.storage_key);
  const std::string prefix(f.console_prefix);
  const std::string error_line = script_json(prefix + " Error processing callback:");
  // The answer joins the answers parked before it (oldest first), so links
  // that arrive before the page listens are each taken in turn; a stale or
  // unreadable parked value gives way. Parking that fails still raises the
  // page event, which a listening page handles on its own.
  return "(function () {\n"
         "  try {\n"
         "    var payload = " +
         script_json(payload) +
         ";\n"
         "    payload.timestamp = Date.now();\n"
         "    var parked = false;\n"
         "    try {\n"
         "      var queue = [];\n"
         "      try {\n"
         "        var held = JSON.parse(window.localStorage.getItem(" +
         key +
         ") || \"[]\");\n"
         "        queue = Array.isArray(held) ? held : held && typeof held === \"object\" ? [held] : [];\n"
         "      } catch (_) {}\n"
         "      queue = queue.filter(function (held) {\n"
         "        return held && typeof held === \"object\" &&\n"
         "          !(typeof held.timestamp === \"number\" && payload.timestamp - held.timestamp > " +
         std::to_string(kParkedAnswerMaxAgeMs) +
         ");\n"
         "      });\n"
         "      queue.push(payload);\n"
         "      window.localStorage.setItem(" +
         key + ", JSON.stringify(queue.slice(-" + std::to_string(kParkedAnswersHeld) +
         ")));\n"
         "      parked = true;\n"
         "    } catch (e) {\n"
         "      console.error(" +
         error_line +
         ", e && e.message);\n"
         "    }\n"
         "    window.dispatchEvent(new CustomEvent(" +
         event +
         ", { detail: payload }));\n"
         "    if (parked) console.log(" +
         script_json(prefix + " Callback received and stored") +
         ");\n"
         "  } catch (e) {\n"
         "    console.error(" +
         error_line +
         ", e && e.message);\n"
         "  }\n"
         "})();\n";
}

void route_deep_link(const AppHandle& app, const std::string& url, std::ostream& log) {
  log_line(log, "🔗 Routing URL: " + without_query(url));
  DeepLinkKind kind = classify_deep_link(url);
  // Must return here, as form_of would treat an unknown URL as an OAuth answer.
  if (kind == DeepLinkKind::Unknown) {
    log_line(log, "🔗 Unknown deep link URL: " + without_query(url));
    return;
  }
  route_form(app, url, kind, log);
}

void route_deep_link(const AppHandle& app, const std::string& url) { route_deep_link(app, url, std::cout); }

}  // namespace quillory::lib
