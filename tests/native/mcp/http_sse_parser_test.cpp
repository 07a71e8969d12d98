#include <gtest/gtest.h>

#include "mcp/sse_parser.h"

namespace quillory::mcp {
namespace {

TEST(SseParser, Blocks) {
  struct Case {
    std::string what, input;
    std::vector<SseEvent> events;
    std::string rest;
  };
  const Case cases[] = {
      {"finished event, unfinished rest kept",
       "event: a\ndata: x\n\nevent: b\ndata: y",
       {{"a", "x"}},
       "event: b\ndata: y"},
      {"data lines joined, default name", "data: 1\ndata: 2\n\n", {{"message", "1\n2"}}, ""},
      {"event alone gives empty data", "event: ping\n\n", {{"ping", ""}}, ""},
      {"comment alone yields nothing", ": keep-alive\n\n", {}, ""},
      {"empty data line adds an empty line", "data:\ndata: b\n\n", {{"message", "\nb"}}, ""},
      {"later event name replaces earlier", "event: a\nevent: b\ndata: x\n\n", {{"b", "x"}}, ""},
      {"values trimmed, CR before LF dropped", "event:  e \r\ndata:   {\"a\": 1}  \r\n\n", {{"e", "{\"a\": 1}"}}, ""},
      {"id, retry and unknown fields ignored", "id: 7\nretry: 10\nfoo: bar\ndata: d\n\n", {{"message", "d"}}, ""},
      {"only id yields nothing", "id: 7\n\n", {}, ""},
      {"two events in one buffer", "data: a\n\ndata: b\n\n", {{"message", "a"}, {"message", "b"}}, ""},
      {"CRLF CRLF never ends an event", "data: a\r\n\r\n", {}, "data: a\r\n\r\n"},
      {"nothing complete", "data: a\n", {}, "data: a\n"},
      {"blank events between", "\n\n\n\ndata: z\n\n", {{"message", "z"}}, ""},
      {"no space after colon", "event:x\ndata:y\n\n", {{"x", "y"}}, ""},
      {"unicode space trimmed", "data: \xc2\xa0v\xe3\x80\x80\n\n", {{"message", "v"}}, ""},
  };
  for (const auto& c : cases) {
    std::string buf = c.input;
    auto got = parse_sse_events(buf);
    EXPECT_EQ(got, c.events) << c.what;
    EXPECT_EQ(buf, c.rest) << c.what;
  }
}

TEST(SseParser, EventAcrossFeeds) {
  std::string buf = "data: {\"jsonrpc\":";
  EXPECT_TRUE(parse_sse_events(buf).empty());
  buf += "\"2.0\"}\n";
  EXPECT_TRUE(parse_sse_events(buf).empty());
  buf += "\n";
  auto got = parse_sse_events(buf);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].data, "{\"jsonrpc\":\"2.0\"}");
  EXPECT_EQ(buf, "");
}

TEST(Utf8ChunkDecoder, CharactersSplitAcrossChunks) {
  struct Case {
    std::string what;
    std::vector<std::string> chunks;
    std::string text;
  };
  const std::string e_acute = "\xc3\xa9", check = "\xe2\x9c\x93", emoji = "\xf0\x9f\x98\x80";
  const Case cases[] = {
      {"two-byte split", {"caf\xc3", "\xa9!"}, "caf" + e_acute + "!"},
      {"three-byte split twice", {"a\xe2", "\x9c", "\x93z"}, "a" + check + "z"},
      {"four-byte split 3+1", {"\xf0\x9f\x98", "\x80"}, emoji},
      {"four-byte one byte at a time", {"\xf0", "\x9f", "\x98", "\x80"}, emoji},
      {"plain ASCII", {"ab", "cd"}, "abcd"},
      {"never-valid byte replaced, rest kept",
       {"a\xff", "b"},
       "a\xef\xbf\xbd"
       "b"},
      {"stray continuation replaced", {"\x80x"}, "\xef\xbf\xbdx"},
      {"overlong lead not held back", {"\xc0", "\xaf"}, "\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    Utf8ChunkDecoder d;
    std::string out;
    for (const auto& ch : c.chunks) out += d.feed(ch);
    out += d.finish();
    EXPECT_EQ(out, c.text) << c.what;
  }
  Utf8ChunkDecoder d;
  EXPECT_EQ(d.feed("x\xe2\x9c"), "x");                // held back, not lost and not replaced
  EXPECT_EQ(d.finish(), "\xef\xbf\xbd\xef\xbf\xbd");  // a stream that ends inside a character
}

TEST(SseParser, SplitCharacterInsideAnEvent) {
  // What a reader does with network chunks: decode, append, parse.
  Utf8ChunkDecoder d;
  std::string buf;
  std::vector<SseEvent> events;
  for (std::string chunk : {std::string("data: {\"t\":\"caf\xc3"), std::string("\xa9\"}\n"), std::string("\n")}) {
    buf += d.feed(chunk);
    for (auto& e : parse_sse_events(buf)) events.push_back(e);
  }
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].data, "{\"t\":\"caf\xc3\xa9\"}");
}

TEST(SseParser, CutAtCharacterBoundary) {
  std::string s(199, 'a');
  s += "\xc3\xa9";  // bytes 199 and 200
  s += "tail";
  EXPECT_EQ(cut_at_char_boundary(s, 200), std::string(199, 'a'));
  EXPECT_EQ(cut_at_char_boundary(s, 201), std::string(199, 'a') + "\xc3\xa9");
  EXPECT_EQ(cut_at_char_boundary("short", 200), "short");
}

}  // namespace
}  // namespace quillory::mcp
