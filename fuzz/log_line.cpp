// The stderr line classifier: a known level, a message cut only from the
// front by a level marker, and a record line that reads keeps its texts.
#include "check.h"
#include "mcp/log_store.h"
#include "mcp/stderr_reader.h"

using namespace quillory;
using namespace quillory::mcp;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string line = lossy_utf8(fuzz_text(data, size));
  std::string_view trimmed = trim_ascii(line);
  LineLevel c = classify_line(trimmed);
  FUZZ_CHECK(c.level == "error" || c.level == "warn" || c.level == "info" || c.level == "debug");
  if (c.message != trimmed) {
    FUZZ_CHECK(c.message == strip_log_prefix(trimmed));
    FUZZ_CHECK(trimmed.find(c.message) != std::string_view::npos);
  }
  FUZZ_CHECK(is_valid_utf8(c.message));

  if (auto entry = structured_log_entry(line, std::nullopt)) {
    auto value = parse_outside_json(line);
    FUZZ_CHECK(value.ok());
    if (value->is_object() && value->contains("message") && (*value)["message"].is_string())
      FUZZ_CHECK(entry->message == (*value)["message"].get<std::string>());
    FUZZ_CHECK(!entry->level.empty());
  } else {
    FUZZ_CHECK(!parse_outside_json(line).ok());
  }
  return 0;
}
