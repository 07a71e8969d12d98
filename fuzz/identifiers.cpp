// Generated names are spliced into TypeScript source: whatever the API
// description says, they hold only letters, digits and their separator,
// never start with a digit, and the cleaners are stable when run twice.
#include "generate_spec/identifiers.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "check.h"

using namespace quillory;
using namespace quillory::generate_spec;

namespace {

bool alnum(UChar32 c) {
  int8_t t = u_charType(c);
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER ||
         t == U_OTHER_NUMBER;
}

bool numeric(UChar32 c) {
  int8_t t = u_charType(c);
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

// Valid UTF-8 of letters, digits and `sep` (0 for none), not starting with a
// digit when `no_digit_start`.
bool clean_name(const std::string& s, char sep, bool no_digit_start) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t i = 0, n = static_cast<int32_t>(s.size());
  bool first = true;
  while (i < n) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) return false;
    if (first && no_digit_start && numeric(c)) return false;
    first = false;
    if (!(alnum(c) || (sep && c == sep))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string text = lossy_utf8(fuzz_text(data, size));

  std::string sanitized = sanitize_identifier(text);
  FUZZ_CHECK(clean_name(sanitized, '_', true));
  FUZZ_CHECK(sanitized.empty() == text.empty());
  FUZZ_CHECK(sanitize_identifier(sanitized) == sanitized);

  std::string snake = to_snake_case(text);
  FUZZ_CHECK(!snake.empty() && clean_name(snake, '_', false));
  FUZZ_CHECK(snake.front() != '_' && snake.back() != '_' && snake.find("__") == std::string::npos);
  FUZZ_CHECK(to_snake_case(snake) == snake);

  std::string pascal = to_pascal_case(text);
  FUZZ_CHECK(!pascal.empty() && clean_name(pascal, 0, false));

  // The module name is a command-line argument and a folder name.
  std::string module = module_name(text);
  FUZZ_CHECK(clean_name(module, '-', false) && !module.empty() && module.front() != '-' && module.back() != '-');
  FUZZ_CHECK(clean_name(class_prefix(text), '_', true));
  FUZZ_CHECK(clean_name(env_prefix(text), '_', true));
  FUZZ_CHECK(is_valid_utf8(resource_scheme(text)));

  std::string method = method_name(text);
  FUZZ_CHECK(clean_name(method, '_', true) && method != "constructor");

  ParsedApi api;
  api.name = text;
  api.method = "get";
  api.path = "/" + text;
  FUZZ_CHECK(clean_name(tool_name(api), '_', false));
  api.operation_id = text;
  FUZZ_CHECK(clean_name(tool_name(api), '_', false));
  return 0;
}
