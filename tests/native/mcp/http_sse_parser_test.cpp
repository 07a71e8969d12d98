/*
 * Checks the reading of server-sent events from network chunks. Bytes pass through a decoder that
 * rejoins split UTF-8 characters, then collect in a buffer from which complete events are taken
 * while the unfinished rest stays. A stateful parser does the same across feeds, and also
 * remembers the last id and retry value and refuses an event above a size cap. Its results are
 * held against those of the plain buffer function, so the two must agree on every sample stream.
 */
#include <gtest/gtest.h>

#include "mcp/sse_parser.h"

namespace quillory::mcp {
namespace {

// No expected events are listed, because these streams are only compared whole against cut up.
// They mix comments, runs of blank lines, CRLF, a two-byte space and an unfinished tail, so the
// cuts fall in awkward places.
const char* const kStreams[] = {
    "event: a\ndata: x\n\nevent: b\ndata: y",
    "data: 1\ndata: 2\n\n: c\n\nevent: ping\n\n\n\n\ndata: z\n\n",
    "id: 7\nretry: 10\ndata: d\n\ndata: a\r\n\r\ndata: b\n\n",
    "data:\ndata: b\n\nevent: e\nevent: f\ndata: \xc2\xa0v\n\n\n",
};

TEST(SseParser, Blocks) {
  struct Case {
    std::string what, input;
    std::vector<SseEvent> events;
    std::string rest;
  };
  // An event ends only at two adjacent line feeds. CRLF CRLF has a carriage return between them,
  // so that input stays in the buffer whole. A block with neither an event name nor data yields
  // nothing.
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
    // Parsing removes the consumed events from its argument, so each case works on a copy and then
    // checks what is left.
    std::string buf = c.input;
    auto got = parse_sse_events(buf);
    EXPECT_EQ(got, c.events) << c.what;
    EXPECT_EQ(buf, c.rest) << c.what;
  }
}

TEST(SseParser, EventAcrossFeeds) {
  std::string buf = "data: {\"jsonrpc\":";
  EXPECT_TRUE(parse_sse_events(buf).empty());
  // This line feed ends the data line but not the event; the second one, fed below, completes it.
  buf += "\"2.0\"}\n";
  EXPECT_TRUE(parse_sse_events(buf).empty());
  buf += "\n";
  auto got = parse_sse_events(buf);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].data, "{\"jsonrpc\":\"2.0\"}");
  EXPECT_EQ(buf, "");
}

// Cuts must be ascending offsets within the text, or the piece length would wrap around. The loop
// runs once more than there are cuts to feed the tail: a cut at 3 in 10 bytes gives bytes 0 to 2,
// then 3 to 9.
std::vector<SseEvent> feed_in_pieces(const std::string& text, const std::vector<size_t>& cuts) {
  SseStreamParser parser;
  std::vector<SseEvent> out;
  size_t at = 0;
  for (size_t i = 0; i <= cuts.size(); ++i) {
    size_t to = i < cuts.size() ? cuts[i] : text.size();
    auto events = parser.feed(std::string_view(text).substr(at, to - at));
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_TRUE(events.ok()) << events.error();
    if (events) out.insert(out.end(), events->begin(), events->end());
    at = to;
  }
  return out;
}

TEST(SseStreamParser, PiecesGiveWhatOneCallGives) {
  for (std::string text : kStreams) {
    // A copy again, since the parse below eats its buffer while the text is still needed for
    // feeding.
    std::string whole = text;
    const auto expected = parse_sse_events(whole);
    // One piece, every single cut (a cut between the two line feeds
    // included), and one byte at a time.
    EXPECT_EQ(feed_in_pieces(text, {}), expected) << text;
    for (size_t cut = 1; cut < text.size(); ++cut) EXPECT_EQ(feed_in_pieces(text, {cut}), expected) << text << cut;
    std::vector<size_t> every;
    for (size_t i = 1; i < text.size(); ++i) every.push_back(i);
    EXPECT_EQ(feed_in_pieces(text, every), expected) << text;
  }
}

TEST(SseStreamParser, KeepsTheStreamsIdAndRetry) {
  SseStreamParser p;
  EXPECT_EQ(p.last_event_id(), "");
  EXPECT_EQ(p.retry_ms(), std::nullopt);
  struct Step {
    std::string text, id;
    std::optional<unsigned long long> retry;
  };
  // The steps share one parser, so each expectation builds on the steps before it. The last one
  // shows fields judged separately: its id is ignored, yet its retry of 7 is taken.
  const Step steps[] = {
      {"id: ev-1\nretry: 50\ndata: \n\n", "ev-1", 50},
      {"data: no id here\n\n", "ev-1", 50},                      // an event without id keeps the last one
      {"id: ev-2\nretry: soon\n", "ev-1", 50},                   // not complete yet; a bad retry is ignored
      {"\n", "ev-2", 50},                                        // an id alone sets it
      {"id:\n\n", "", 50},                                       // an empty id clears it
      {std::string("id: a") + '\0' + "b\nretry: 7\n\n", "", 7},  // an id holding NUL is ignored
  };
  for (const auto& s : steps) {
    ASSERT_TRUE(p.feed(s.text).ok());
    EXPECT_EQ(p.last_event_id(), s.id) << s.text;
    EXPECT_EQ(p.retry_ms(), s.retry) << s.text;
  }
  // The id takes effect only when its block completes, so ev-9 is lost in the restart and the id
  // stays empty. Without the restart the next feed would continue this very line, giving
  // "unfinisheddata: fresh".
  ASSERT_TRUE(p.feed("id: ev-9\ndata: unfinished").ok());
  p.restart();  // a reconnect drops the unfinished event but keeps id and retry
  auto after = p.feed("data: fresh\n\n");
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(*after, (std::vector<SseEvent>{{"message", "fresh"}}));
  EXPECT_EQ(p.last_event_id(), "");
  EXPECT_EQ(p.retry_ms(), 7u);
}

TEST(SseStreamParser, RefusesAnEventOverTheCap) {
  const std::string over = "Message from the server exceeds 16777216 bytes";
  {
    // A growing event of short lines, fed as a network would.
    SseStreamParser p;
    // Each line is 6 + 58 + 1 = 65 bytes, so the chunk below ends at 253 lines, or 16445 bytes.
    // With no blank line anywhere, all of it belongs to one event.
    const std::string piece = std::string("data: ") + std::string(58, 'x') + "\n";
    std::string chunk;
    while (chunk.size() < 16384) chunk += piece;
    Result<std::vector<SseEvent>> r = std::vector<SseEvent>{};
    size_t fed = 0;
    // The bound on fed stops the loop if the cap never triggers, so that the test fails instead of
    // running on. The 1021st chunk is the one that passes 16777216 bytes.
    while (r.ok() && fed <= SseStreamParser::kMaxEventBytes) {
      r = p.feed(chunk);
      fed += chunk.size();
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), over);
    // The blank line would normally end an event, but the parser doesn't recover once it has
    // refused.
    EXPECT_EQ(p.feed("\n\n").error(), over);  // it stays refused
  }
  {
    // A complete event over the cap in one piece.
    SseStreamParser p;
    // The value alone is exactly at the cap; the 6 bytes of "data: " push the event over, so field
    // names count too.
    std::string big = "data: " + std::string(SseStreamParser::kMaxEventBytes, 'y') + "\n\n";
    auto r = p.feed(big);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), over);
  }
  {
    // Exactly at the cap is fine, and so are many events that add up past it.
    SseStreamParser p(16);
    auto at = p.feed("data: 0123456789\n\n");  // 16 bytes before the blank line
    ASSERT_TRUE(at.ok()) << at.error();
    EXPECT_EQ(at->size(), 1u);
    // Nine bytes each, far more than 16 in total, so the count must start afresh after each event.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(p.feed("data: abc\n\n").ok());
    // 17 bytes with no line end yet: the refusal doesn't wait for the event to be complete.
    auto past = p.feed("data: 01234567890");
    EXPECT_EQ(past.error(), "Message from the server exceeds 16 bytes");
  }
}

TEST(Utf8ChunkDecoder, CharactersSplitAcrossChunks) {
  struct Case {
    std::string what;
    std::vector<std::string> chunks;
    std::string text;
  };
  const std::string e_acute = "\xc3\xa9", check = "\xe2\x9c\x93", emoji = "\xf0\x9f\x98\x80";
  // Only a sequence that could still become a valid character is held back. 0xff and 0xc0 can't
  // start one, so they are replaced at once, and 0xc0 0xaf gives two replacement characters, one
  // for each byte.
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
  // Two bytes were held, so two replacement characters come out.
  EXPECT_EQ(d.finish(), "\xef\xbf\xbd\xef\xbf\xbd");  // a stream that ends inside a character
}

TEST(SseParser, SplitCharacterInsideAnEvent) {
  // What a reader does with network chunks: decode, append, parse.
  Utf8ChunkDecoder d;
  std::string buf;
  std::vector<SseEvent> events;
  // The first chunk ends on the lead byte of a two-byte character, and the blank line arrives only
  // with the last.
  for (std::string chunk : {std::string("data: {\"t\":\"caf\xc3"), std::string("\xa9\"}\n"), std::string("\n")}) {
    buf += d.feed(chunk);
    // Parsed events leave the buffer, so none is collected twice in later rounds.
    for (auto& e : parse_sse_events(buf)) events.push_back(e);
  }
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].data, "{\"t\":\"caf\xc3\xa9\"}");
}

TEST(SseParser, CutAtCharacterBoundary) {
  std::string s(199, 'a');
  s += "\xc3\xa9";  // bytes 199 and 200
  s += "tail";
  // The limit counts bytes. Cutting at 200 would split the character, so the result steps back to
  // 199; at 201 it fits whole.
  EXPECT_EQ(cut_at_char_boundary(s, 200), std::string(199, 'a'));
  EXPECT_EQ(cut_at_char_boundary(s, 201), std::string(199, 'a') + "\xc3\xa9");
  EXPECT_EQ(cut_at_char_boundary("short", 200), "short");
}

}  // namespace
}  // namespace quillory::mcp
