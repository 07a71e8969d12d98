#include "common/json_util.h"

#include <gtest/gtest.h>

#include "support/deep_json.h"

namespace quillory {
namespace {

using testing::depth_cases;
using testing::kTooDeepText;
using testing::nested_arrays;

size_t depth_of(const json& j) {
  size_t d = 0;
  for (const json* at = &j; at->is_array() || at->is_object(); at = &*at->begin()) {
    ++d;
    if (at->empty()) break;
  }
  return d;
}

TEST(OutsideJson, NestingLimitHoldsWithAndWithoutAWatch) {
  const json::parser_callback_t keep_all = [](int, json::parse_event_t, json&) { return true; };
  for (const auto& c : depth_cases()) {
    // Objects and arrays count alike.
    std::string mixed;
    for (size_t i = 0; i + 1 < c.depth; ++i) mixed += i % 2 ? "[" : R"({"k":)";
    mixed += (c.depth - 1) % 2 ? "[]" : "{}";
    for (size_t i = c.depth - 1; i-- > 0;) mixed += i % 2 ? "]" : "}";
    for (const std::string& text : {nested_arrays(c.depth), mixed}) {
      for (int watched = 0; watched < 2; ++watched) {
        auto r = watched ? parse_outside_json(text, keep_all) : parse_outside_json(text);
        SCOPED_TRACE(std::to_string(c.depth) + (watched ? " watched " : " plain ") + text.substr(0, 12));
        if (c.accepted) {
          ASSERT_TRUE(r.ok()) << r.error();
          EXPECT_EQ(depth_of(r.value()), c.depth);
          EXPECT_EQ(dump_safe(r.value()), text);
        } else {
          ASSERT_FALSE(r.ok());
          EXPECT_EQ(r.error(), kTooDeepText);
        }
      }
    }
  }
}

TEST(OutsideJson, BracketsInsideStringsAndOtherFaults) {
  std::string in_string = "[\"" + std::string(100000, '[') + "\"]";
  auto r = parse_outside_json(in_string);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value()[0].get<std::string>().size(), 100000u);

  // Syntax faults keep the reader's own text; trailing text is one.
  for (const char* bad : {"{nope", "[1] x", ""}) {
    auto f = parse_outside_json(bad);
    ASSERT_FALSE(f.ok()) << bad;
    EXPECT_NE(f.error().find("parse error"), std::string::npos) << f.error();
  }
  EXPECT_TRUE(parse_outside_json("  {\"a\":1}\n").ok());
}

TEST(OutsideJson, ReaderFaultQuotingALongTokenIsCut) {
  // The reader quotes the token it stopped in: here a 1 MB string.
  std::string text = "\"" + std::string(1 << 20, 'a') + "\x01\"";
  auto r = parse_outside_json(text);
  ASSERT_FALSE(r.ok());
  EXPECT_LT(r.error().size(), 1100u);
  EXPECT_NE(r.error().find("... ("), std::string::npos) << r.error().substr(0, 200);
}

TEST(Excerpt, ShortTextStaysAndLongTextIsCutOnACharacter) {
  EXPECT_EQ(excerpt("short"), "short");
  EXPECT_EQ(quoted_excerpt(""), "''");
  EXPECT_EQ(quoted_excerpt(std::string(1000, 'a')), "'" + std::string(1000, 'a') + "'");

  // The 1000th character is two bytes: it is kept whole.
  std::string text = std::string(999, 'x') + "\xC3\xA9" + std::string(5000, 'y');
  std::string head = std::string(999, 'x') + "\xC3\xA9";
  EXPECT_EQ(excerpt(text), head + "... (6001 bytes)");
  EXPECT_EQ(quoted_excerpt(text), "'" + head + "...' (6001 bytes)");

  // A stray byte counts as one character and never hides a cut.
  std::string stray = std::string(999, 'x') + "\xFF" + "z";
  EXPECT_EQ(utf8_prefix(stray, 1000).size(), 1000u);
  EXPECT_EQ(utf8_prefix("\xE2\x9C\x93\xE2\x9C\x93", 1), "\xE2\x9C\x93");
}

}  // namespace
}  // namespace quillory
