// The outside JSON reader against the library's own non-recursive checker:
// valid texts within the nesting limit read and keep their value, deeper
// ones are refused with the depth text, repeated watched members are named.
// The bulk reader and writer give the library's value and text exactly
// (number types included), or leave the text to the library. A server's text
// reads as the library reads it once its lone surrogates are mended, members
// in the text's order.
#include <cmath>
#include <optional>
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

// Equal values of equal types all the way down, members in the same order:
// the library's == counts 5 and 5u alike.
template <class J>
bool same(const J& a, const J& b) {
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!same(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(), jt = b.begin(); it != a.end(); ++it, ++jt)
      if (it.key() != jt.key() || !same(*it, *jt)) return false;
    return true;
  }
  if (a.is_number_float())
    return a.template get<double>() == b.template get<double>() &&
           std::signbit(a.template get<double>()) == std::signbit(b.template get<double>());
  return a == b;
}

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
    FUZZ_CHECK(same(plain.value(), json::parse(text.begin(), text.end())));
    auto fast = quillory::read_plain_json(text);
    if (fast) FUZZ_CHECK(same(*fast, plain.value()));
    // A server's text, in bulk: read exactly when the map reader reads, the same values.
    auto fast_server = quillory::read_plain_server_json(text);
    FUZZ_CHECK(fast_server.has_value() == fast.has_value());
    if (fast_server) FUZZ_CHECK(same(json(*fast_server), *fast));
    // Both writers give the library's text.
    auto written = quillory::write_plain_json(plain.value());
    FUZZ_CHECK(written && *written == plain.value().dump());
    quillory::ojson ordered = quillory::ojson::parse(text.begin(), text.end());
    auto written_ordered = quillory::write_plain_json(ordered);
    FUZZ_CHECK(written_ordered && *written_ordered == ordered.dump());
    // The value survives a write and a second read.
    auto again = quillory::parse_outside_json(quillory::dump_safe(plain.value()));
    FUZZ_CHECK(again.ok() && again.value() == plain.value());
  }
  if (!plain.ok()) FUZZ_CHECK(plain.error().size() <= quillory::kExcerptChars * 4 + 32);
  if (!valid || deep) FUZZ_CHECK(!quillory::read_plain_json(text));

  // A server's text is the library's ordered reading of it with every lone
  // surrogate escape mended: members in the text's order, nothing else looser.
  auto mended = quillory::mend_lone_surrogate_escapes(text);
  // A valid text has none in what the library reads, which ends at a NUL byte
  // outside a string: the bytes after one are never read.
  FUZZ_CHECK(!valid || !quillory::mend_lone_surrogate_escapes(text.substr(0, text.find('\0'))));
  if (mended) FUZZ_CHECK(mended->size() == text.size() && !quillory::mend_lone_surrogate_escapes(*mended));
  const std::string_view as_mended = mended ? std::string_view(*mended) : text;
  Census mended_census;
  const bool mended_valid = json::sax_parse(as_mended.begin(), as_mended.end(), &mended_census);
  const bool mended_deep = mended_census.max_depth > quillory::kMaxJsonDepth;
  auto server = quillory::parse_server_json(text);
  auto fast_server = quillory::read_plain_server_json(text);
  if (!mended_valid || mended_deep) {
    FUZZ_CHECK(!server.ok() && !fast_server);
    if (mended_valid) FUZZ_CHECK(server.error() == "nested too deeply (more than 512 levels)");
  } else {
    FUZZ_CHECK(server.ok());
    quillory::ojson ordered = quillory::ojson::parse(as_mended.begin(), as_mended.end());
    FUZZ_CHECK(same(server.value(), ordered));
    if (fast_server) FUZZ_CHECK(same(*fast_server, ordered));
  }

  // Any bytes as one text: the bulk writer takes valid UTF-8 and leaves the rest.
  json raw = std::string(text);
  auto raw_written = quillory::write_plain_json(raw);
  std::optional<std::string> library_text;
  try {
    library_text = raw.dump();
  } catch (const json::exception&) {
  }
  FUZZ_CHECK(quillory::is_valid_utf8(text) == library_text.has_value());
  FUZZ_CHECK(raw_written == library_text);
  FUZZ_CHECK(quillory::dump_safe(raw) == raw.dump(-1, ' ', false, json::error_handler_t::replace));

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
