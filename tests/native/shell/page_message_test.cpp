#include "shell/page_message.h"

#include <gtest/gtest.h>

#include "support/deep_json.h"

namespace quillory::shell {
namespace {

using quillory::testing::depth_cases;
using quillory::testing::kTooDeepText;
using quillory::testing::nested_arrays;

TEST(PageCall, ReadsCommandAndArguments) {
  auto call = read_page_call(R"({"cmd":"mcp_send_message","args":{"params":{"a":[1]}}})");
  ASSERT_TRUE(call.ok()) << call.error();
  EXPECT_EQ(call->cmd, "mcp_send_message");
  EXPECT_EQ(call->args, json::parse(R"({"params":{"a":[1]}})"));
  // Arguments that are no object read as none.
  auto plain = read_page_call(R"({"cmd":"get_app_version","args":[1]})");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->args, json::object());

  for (const char* bad : {"{nope", "[1]", R"({"cmd":5})"}) {
    auto r = read_page_call(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().rfind("invalid message from the page: ", 0), 0u) << r.error();
  }
}

// The arguments carry the page's message to a server: its members stay in the
// page's order at every depth, and the text is read as strictly as before.
TEST(PageCall, ArgumentsKeepThePagesOrder) {
  const std::string params = R"({"b":1,"a":{"z":[{"y":1,"x":2}],"c":3},"10":0,"2":0})";
  auto call = read_page_call(R"({"cmd":"c","args":{"params":)" + params + "}}");
  ASSERT_TRUE(call.ok()) << call.error();
  EXPECT_EQ(dump_safe(call->args), R"({"params":)" + params + "}");
  // Many members, and a repeated one (the last value wins, as it always did).
  std::string many = "{";
  for (int i = 20; i > 0; --i) many += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  many += "\"k5\":0}";
  auto repeated = read_page_call(R"({"cmd":"c","args":{"params":)" + many + "}}");
  ASSERT_TRUE(repeated.ok()) << repeated.error();
  const ojson& got = repeated->args["params"];
  EXPECT_EQ(got.size(), 20u);
  EXPECT_EQ(got.begin().key(), "k20");
  EXPECT_EQ(got["k5"], 0);
  // A lone surrogate escape is a fault of the page's text, not mended as a server's is.
  auto half = read_page_call(R"({"cmd":"c","args":{"t":"\ud83c"}})");
  ASSERT_FALSE(half.ok());
  EXPECT_EQ(half.error().rfind("invalid message from the page: ", 0), 0u) << half.error();
}

TEST(PageCall, IdIsEchoedAsWritten) {
  auto call = read_page_call(R"({"id":17,"cmd":"c"})");
  ASSERT_TRUE(call.ok());
  EXPECT_EQ(call->id, "17");
  EXPECT_EQ(read_page_call(R"({"id":"a\"b","cmd":"c"})")->id, R"("a\"b")");
  EXPECT_EQ(read_page_call(R"({"cmd":"c"})")->id, std::nullopt);
  EXPECT_EQ(read_page_call(R"({"id":{"x":1},"cmd":"c"})")->id, std::nullopt);
}

// The reply carries the value unchanged, whatever its size and characters.
TEST(PageCall, ReplyEnvelopeKeepsThePayload) {
  const std::string big(1 << 20, 'z');
  const ojson value =
      ojson::parse(R"({"b":"caf\u00e9 \u2028 \ud83d\ude00","a":[1,2.5,null,true],"big":")" + big + "\"}");
  std::string text = reply_envelope(std::string("7"), value);
  auto back = ojson::parse(text);
  EXPECT_EQ(back["id"], 7);
  EXPECT_EQ(back["ok"], value);
  EXPECT_EQ(back["ok"].dump(), value.dump());       // member order too
  EXPECT_NE(text.find("café"), std::string::npos);  // UTF-8 as it is, not escaped

  EXPECT_EQ(reply_envelope(std::nullopt, Result<ojson>::err("Connection not found: x")),
            R"({"err":"Connection not found: x"})");
  EXPECT_EQ(reply_envelope(std::string("3"), ojson(nullptr)), R"({"id":3,"ok":null})");
}

TEST(PageCall, NestingLimitOnArguments) {
  for (const auto& c : depth_cases()) {
    // The message object and "args" are two levels; the value holds the rest.
    auto r = read_page_call(R"({"cmd":"c","args":{"v":)" + nested_arrays(c.depth - 2) + "}}");
    if (c.accepted) {
      EXPECT_TRUE(r.ok()) << c.depth << ": " << r.error();
    } else {
      ASSERT_FALSE(r.ok()) << c.depth;
      EXPECT_EQ(r.error(), std::string("invalid message from the page: ") + kTooDeepText);
    }
  }
}

}  // namespace
}  // namespace quillory::shell
