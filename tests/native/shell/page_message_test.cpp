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
