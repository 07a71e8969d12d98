/*
 * Copies text byte by byte and puts a backslash wherever a character would end or alter the
 * literal or comment around it; UTF-8 sequences pass through whole, since the tested characters
 * are all ASCII.
 */
#include "generate_spec/literal_escape.h"

namespace quillory::generate_spec {

std::string escape_single(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string escape_template(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' || c == '`') {
      out += '\\';
      out += c;
    } else if (c == '$' && i + 1 < text.size() && text[i + 1] == '{') {
      // Only the pair opens a substitution: "$5" stays as it is.
      out += "\\$";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

std::string escape_comment(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    // The star is already out, so the backslash lands between it and the slash copied on the next
    // turn.
    if (text[i] == '*' && i + 1 < text.size() && text[i + 1] == '/') out += '\\';
  }
  return out;
}

}  // namespace quillory::generate_spec
