// A server's sign-in challenge handed to the page inside an error text: a
// 401 (or a 403 that names what it wants) gets one more line carrying the
// status and the WWW-Authenticate value, so the page can start sign-in from
// the URL and scopes the server names.
#pragma once

#include <optional>
#include <string>

#include "common/http_client.h"

namespace quillory::mcp {

// The line added to an error text, or nothing when the answer is no challenge.
// Its form: "Sign-in challenge (HTTP 401): Bearer resource_metadata=..."
std::optional<std::string> auth_challenge_line(const HttpResponseHead& head);

// `text` with the challenge line of `head` after it, when there is one.
std::string with_auth_challenge(std::string text, const std::optional<std::string>& line);

}  // namespace quillory::mcp
