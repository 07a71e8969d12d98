// The .env reader: every line stands alone (a later key wins), keys are
// clean, and plain entries survive a write and a second read.
#include "check.h"
#include "common/json_util.h"
#include "common/text.h"
#include "mcp/env_file.h"

using quillory::mcp::EnvMap;
using quillory::mcp::parse_env_text;

namespace {
// True for values that can be written without quotes. Blanks at either end, quotes, '#' and
// line-breaking characters are ruled out because the reader may treat them as syntax. The empty
// test must come first, since front() and back() need a character.
bool plain_value(const std::string& v) {
  if (v.empty()) return true;
  if (v.front() == ' ' || v.back() == ' ' || v.front() == '\t' || v.back() == '\t') return false;
  return v.find_first_of("\"'#\r\n\v\f") == std::string::npos;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string_view text = fuzz_text(data, size);
  EnvMap whole = parse_env_text(text);

  EnvMap by_line;
  // With "a=1\n" the second pass starts at 4, the text's size, and parses an empty last piece;
  // substr allows that position.
  for (size_t start = 0; start <= text.size();) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    for (auto& [k, v] : parse_env_text(text.substr(start, end - start))) by_line[k] = v;
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  FUZZ_CHECK(whole == by_line);

  std::string written;
  EnvMap plain;
  for (const auto& [k, v] : whole) {
    FUZZ_CHECK(!k.empty());
    FUZZ_CHECK(k.find(' ') == std::string::npos && k.find('\n') == std::string::npos);
    FUZZ_CHECK(k.find('=') == std::string::npos);
    FUZZ_CHECK(quillory::trim_ascii(k) == k);
    FUZZ_CHECK(v.find('\n') == std::string::npos);
    // Skipped entries enter neither the text nor the expected map, so the final comparison covers
    // only what was written.
    if (k.front() == '#' || !plain_value(v)) continue;
    plain[k] = v;
    written += k + "=" + v + "\n";
  }
  FUZZ_CHECK(parse_env_text(written) == plain);
  return 0;
}
