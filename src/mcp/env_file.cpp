/*
 * Turns a folder's .env text into a map in one pass over its lines. A line that does not parse is
 * skipped, so one bad line costs only itself; bytes that are not valid UTF-8 are refused before
 * the parser sees them.
 */
#include "mcp/env_file.h"

#include <fstream>
#include <sstream>

#include "common/json_util.h"
#include "common/text.h"

namespace quillory::mcp {

namespace {
std::string_view trim(std::string_view s) { return trim_ascii(s); }

std::string_view trim_char(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}
}  // namespace

EnvMap parse_env_text(std::string_view text) {
  EnvMap out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // After the last line pos is size + 1, which ends the loop; a last line without a newline is
    // still read.
    pos = (nl == std::string_view::npos) ? text.size() + 1 : nl + 1;
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = trim(line.substr(0, eq));
    std::string_view value = trim(line.substr(eq + 1));
    if (key.empty() || key.find(' ') != std::string_view::npos) continue;
    // The "#" needs a space before it: a#b # note gives a#b.
    size_t comment = value.find(" #");
    if (comment != std::string_view::npos) value = trim(value.substr(0, comment));
    value = trim_char(trim_char(value, '"'), '\'');
    out[std::string(key)] = std::string(value);
  }
  return out;
}

EnvMap read_env_file(const std::filesystem::path& folder) {
  std::ifstream in(folder / ".env", std::ios::binary);
  if (!in) return {};
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return {};
  std::string text = buf.str();
  if (!is_valid_utf8(text)) return {};
  return parse_env_text(text);
}

}  // namespace quillory::mcp
