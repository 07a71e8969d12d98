#include "mcp/auth_challenge.h"

namespace quillory::mcp {

namespace {

// Only printable ASCII and tabs reach the page; anything else would be a
// server's attempt to break the error text into lines of its own.
bool printable(const std::string& v) {
  for (unsigned char c : v) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> auth_challenge_line(const HttpResponseHead& head) {
  if (head.status != 401 && head.status != 403) return std::nullopt;
  auto value = head.header("www-authenticate");
  if (value && !printable(*value)) value.reset();
  // A bare 403 is a plain refusal; only one with a challenge asks for more.
  if (head.status == 403 && (!value || value->empty())) return std::nullopt;
  return "Sign-in challenge (HTTP " + std::to_string(head.status) + "): " + value.value_or("");
}

std::string with_auth_challenge(std::string text, const std::optional<std::string>& line) {
  if (line) text += "\n" + *line;
  return text;
}

}  // namespace quillory::mcp
