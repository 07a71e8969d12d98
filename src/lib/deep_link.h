// "quillory://" links that finish a sign-in outside the program: the cloud
// sign-in answer and an MCP server's OAuth answer, handed to the page.
#pragma once

#include <iostream>
#include <map>
#include <string>
#include <string_view>

#include "common/app_handle.h"
#include "common/json_util.h"
#include "common/result.h"

namespace quillory::lib {

enum class DeepLinkKind { CloudSignIn, OAuthCallback, Unknown };

// By the raw text, case-sensitively, before any parsing.
DeepLinkKind classify_deep_link(std::string_view url);

// application/x-www-form-urlencoded pairs: "+" is a space, percent escapes
// are decoded in keys and values (invalid UTF-8 becomes U+FFFD), the last of
// a repeated key wins, a key without "=" has the value "".
std::map<std::string, std::string> read_form_query(std::string_view query);

// The URL's query (without the fragment), "" when it has none, or the
// parser's error text.
Result<std::string> url_query(const std::string& url);

// The answer record: code, state, error, error_description (OAuth) or
// token, apiUrl, error, error_description (cloud sign-in); null when absent.
ojson deep_link_payload(DeepLinkKind kind, const std::map<std::string, std::string>& query);

// Parked answers: a JSON array under the answer's key, oldest first. One
// older than the page's readers take is dropped when the next is parked, and
// only the newest are kept (as many as one second launch may carry).
inline constexpr long kParkedAnswerMaxAgeMs = 300000;
inline constexpr size_t kParkedAnswersHeld = 64;

// The page script that parks the answer in local storage and raises the page
// event. The payload is embedded as JSON text with every character that could
// end a script element or a line in older engines escaped.
std::string deep_link_page_script(DeepLinkKind kind, const ojson& payload);

// JSON text safe to splice into script text.
std::string script_json(const ojson& value);

// Routes one "quillory://" URL to the page (any thread); log lines go to `log`.
void route_deep_link(const AppHandle& app, const std::string& url, std::ostream& log);
void route_deep_link(const AppHandle& app, const std::string& url);

// The URL up to its query or fragment, for log lines: both can carry codes and tokens.
std::string without_query(const std::string& url);

// `url` with the values of its "state" and "code" query members shown as
// "***": an outgoing sign-in request may be logged, its secrets may not.
std::string with_masked_sign_in_values(const std::string& url);

// One log line written in a single call, so lines from two threads never mix.
void log_line(std::ostream& out, const std::string& line);

}  // namespace quillory::lib
