// The outside JSON reader against the library's own non-recursive checker:
// valid texts within the nesting limit read and keep their value, deeper
// ones are refused with the depth text, repeated watched members are named.
#include <set>

#include "check.h"
#include "common/json_util.h"
#include "mcp/strict_json.h"

using quillory::json;

namespace {

// Depth and repeated root members, counted by the library's event reader
// (which keeps its own stack, so any depth is safe here).
struct Census : nlohmann::json_sax<json> {
  size_t depth = 0, max_depth = 0;
  std::set<std::string> root_keys;
  std::string first_repeat;
  bool open() {
    max_depth = std::max(max_depth, ++depth);
    return true;
  }
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t& k) override {
    if (depth == 1 && (k == "a" || k == "b") && !root_keys.insert(k).second && first_repeat.empty()) first_repeat = k;
    return true;
  }
  bool end_object() override { return --depth, true; }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return --depth, true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string_view text = fuzz_text(data, size);
  Census census;
  const bool valid = json::sax_parse(text.begin(), text.end(), &census);
  const bool deep = census.max_depth > quillory::kMaxJsonDepth;

  auto plain = quillory::parse_outside_json(text);
  if (!valid) {
    FUZZ_CHECK(!plain.ok());
  } else if (deep) {
    FUZZ_CHECK(!plain.ok() && plain.error() == "nested too deeply (more than 512 levels)");
  } else {
    FUZZ_CHECK(plain.ok());
    // The value survives a write and a second read.
    auto again = quillory::parse_outside_json(quillory::dump_safe(plain.value()));
    FUZZ_CHECK(again.ok() && again.value() == plain.value());
  }
  if (!plain.ok()) FUZZ_CHECK(plain.error().size() <= quillory::kExcerptChars * 4 + 32);

  auto watched = quillory::mcp::parse_watching_duplicates(text, {{{}, {"a", "b"}}});
  if (!valid || deep) {
    FUZZ_CHECK(!watched.ok());
  } else if (census.first_repeat.empty()) {
    FUZZ_CHECK(watched.ok() && watched.value() == plain.value());
  } else {
    FUZZ_CHECK(!watched.ok() && watched.error() == "duplicate field `" + census.first_repeat + "`");
  }
  return 0;
}
