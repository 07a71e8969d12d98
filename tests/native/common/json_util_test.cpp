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

// The bulk reader gives the library's value with the library's number types,
// or leaves the text to the library; the outside reader's answer is the same either way.
TEST(PlainJson, ReadsLikeTheLibraryOrLeavesTheTextToIt) {
  struct Case {
    std::string text;
    bool bulk;  // read by the bulk reader
  };
  const Case cases[] = {
      {R"({"b":[1,-2,3.5,true,false,null],"a":{"x":""}})", true},
      {R"(  "tab\tquote\"slash\/back\\nl\ncr\rbs\bff\f"  )", true},
      {R"("\u00e9\u20AC\ud83d\ude00 é €")", true},  // escapes, a surrogate pair, raw UTF-8
      {R"("\u0000")", true},
      {"-0", true},
      {"-0.0", true},
      {"18446744073709551615", true},  // the largest unsigned
      {"18446744073709551616", true},  // one past it: floating point
      {"-9223372036854775809", true},  // below the smallest signed: floating point
      {"1E+2", true},
      {"\"\x7f\"", true},
      {R"({"z":{"b":1,"a":[{"d":2,"c":3}]},"é":1,"e":2,"A":0})", true},  // members out of order
      {R"({"a":1,"a":2})", false},                                       // a repeated member
      {R"({"b":1,"a":2,"b":3})", false},
      {R"({"a":{"x":1,"y":{},"x":2}})", false},
      {"1e400", false},           // out of range
      {"\xEF\xBB\xBF{}", false},  // byte order mark
      {R"("\ud800")", false},     // a high half alone
      {R"("\udc00")", false},     // a low half alone
      {"\"a\x01\"", false},       // a raw control character
      {"\"\xC3\x28\"", false},    // invalid UTF-8
      {"[1,]", false},
      {"{\"a\":1,}", false},
      {"01", false},
      {"1.", false},
      {"-", false},
      {"", false},
      {"[] x", false},
      {"'a'", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto fast = read_plain_json(c.text);
    EXPECT_EQ(fast.has_value(), c.bulk);
    // A server's text: read as well where only a lone surrogate stops the
    // strict reader, members in the text's order.
    auto server = read_plain_server_json(c.text);
    EXPECT_EQ(server.has_value(), c.bulk || mend_lone_surrogate_escapes(c.text).has_value());
    if (server && fast) {
      EXPECT_EQ(server->dump(), ojson::parse(c.text).dump());
    }
    auto outside = parse_outside_json(c.text);
    bool library_ok = json::accept(c.text);
    ASSERT_EQ(outside.ok(), library_ok);
    if (!library_ok) continue;
    json library = json::parse(c.text);
    EXPECT_EQ(outside.value().dump(), library.dump());
    if (fast) {
      EXPECT_EQ(fast->dump(), library.dump());
      // 5 and 5u are == in the library; their types must match too.
      std::vector<std::pair<const json*, const json*>> todo{{&*fast, &library}};
      while (!todo.empty()) {
        auto [a, b] = todo.back();
        todo.pop_back();
        ASSERT_EQ(a->type(), b->type());
        if (a->is_structured())
          for (auto it = a->begin(), jt = b->begin(); it != a->end(); ++it, ++jt) todo.push_back({&*it, &*jt});
      }
    }
  }
}

// A server's text keeps its members' order and has its lone surrogates
// mended, whether the bulk reader or the library reads it; nothing else
// about strictness changes.
TEST(ServerJson, OrderKeptAndLoneSurrogatesMended) {
  const std::string fffd = "\xEF\xBF\xBD", party = "\xF0\x9F\x8E\x89";
  struct Case {
    std::string text;
    std::string value;  // the dump of the value read; empty: a fault
  };
  std::string many = "{";
  for (int i = 20; i > 0; --i) many += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + (i > 1 ? "," : "}");
  const Case cases[] = {
      {R"({"path":1,"edits":[{"b":1,"a":2}],"dryRun":true})", R"({"path":1,"edits":[{"b":1,"a":2}],"dryRun":true})"},
      {many, many},
      // A repeated member is the library's: the last value, where the first stood.
      {R"({"b":1,"a":2,"b":3})", R"({"b":3,"a":2})"},
      {R"({"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k1":0})",
       R"({"k1":0,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9})"},
      {R"("a\ud83cb")", "\"a" + fffd + "b\""},                  // a high half alone
      {R"("\udf89")", "\"" + fffd + "\""},                      // a low half alone
      {R"("\ud83c")", "\"" + fffd + "\""},                      // at the end of the string
      {R"("\ud83c\ud83c\udf89")", "\"" + fffd + party + "\""},  // then a whole pair
      {R"("\ud83c\u0041")", "\"" + fffd + "A\""},               // then another escape
      {R"("\ud83c\n")", "\"" + fffd + "\\n\""},
      {R"("\ud83c\udf89")", "\"" + party + "\""},                             // a pair is no fault
      {R"("\\ud83c")", R"("\\ud83c")"},                                       // a backslash, then text
      {R"({"\udc00":"x","a":1,"a":2})", "{\"" + fffd + "\":\"x\",\"a\":2}"},  // the library's road mends too
      {"\xEF\xBB\xBF[\"\\ud83c\"]", "[\"" + fffd + "\"]"},                    // a byte order mark: the library's too
      {R"("\ud83c\uZZZZ")", ""},                                              // still not JSON
      {"\"\\ud83c", ""},
      {R"({"a":"\ud83c")", ""},
      {"\"\x01\"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_server_json(c.text);
    if (c.value.empty()) {
      EXPECT_FALSE(r.ok());
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(dump_safe(r.value()), c.value);
  }
  // The strict reader of the page's and our own texts still refuses them.
  EXPECT_FALSE(parse_outside_json(R"("\ud83c")").ok());
  EXPECT_FALSE(read_plain_json(R"("\udf89")"));

  // Mending the text keeps its length, so the library's error positions stay.
  EXPECT_EQ(mend_lone_surrogate_escapes(R"(["\ud83c", "\\udc00", "\ud83c\udf89", "\udc00\ud83c"])").value_or(""),
            R"(["\ufffd", "\\udc00", "\ud83c\udf89", "\ufffd\ufffd"])");
  EXPECT_FALSE(mend_lone_surrogate_escapes(R"({"a":"\ud83c\udf89 \\ \u00e9"})"));
}

TEST(PlainJson, WritesTheLibrarysTextOrLeavesItToTheLibrary) {
  ojson tree = ojson::parse(R"({"z":1,"a":[-1,2.5,1e100,0.1,null,true],"s":"q\" b\\ \u0001 \u001f \u007f é \n\t/"})");
  auto written = write_plain_json(tree);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, tree.dump());
  EXPECT_EQ(dump_safe(tree), tree.dump());

  json bad = std::string("ok \xC3\x28 \xE2\x82");
  EXPECT_FALSE(write_plain_json(bad));
  EXPECT_EQ(dump_safe(bad), bad.dump(-1, ' ', false, json::error_handler_t::replace));
  EXPECT_FALSE(is_valid_utf8("abcdefgh\xC3\x28"));
  EXPECT_FALSE(is_valid_utf8("abcdefghijklmno\xE2"));
  EXPECT_TRUE(is_valid_utf8("abcdefghijklmnop\xE2\x82\xAC"));
}

}  // namespace
}  // namespace quillory
