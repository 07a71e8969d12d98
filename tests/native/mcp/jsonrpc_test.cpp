/*
 * Fixes the text form of JSON-RPC messages in both directions and the rule by which two ids are
 * equal. Requests are written by write_request and compared as text. Responses go through
 * read_response and, when that succeeds, through write_back, so a table row shows at once what is
 * kept, dropped or reordered. Failures come back as results with an error text, of which the tests
 * match only a part. The tests share no state.
 */
#include "mcp/jsonrpc.h"

#include <gtest/gtest.h>

namespace quillory::mcp {
namespace {

TEST(JsonRpcRequest, WritesCompactWithFixedKeyOrder) {
  struct Case {
    JsonRpcRequest req;
    std::string text;
  };
  // An absent id and absent params are written as null, not left out. In the last row the params
  // are given as z, a and written as a, z, because this JSON type sorts its keys.
  const Case cases[] = {
      {{"2.0", json(5), "tools/list", json::object()}, R"({"jsonrpc":"2.0","id":5,"method":"tools/list","params":{}})"},
      {{"2.0", std::nullopt, "ping", std::nullopt}, R"({"jsonrpc":"2.0","id":null,"method":"ping","params":null})"},
      {{"2.0", json("a b"), "tools/call", json{{"z", 1}, {"a", {1, 2}}}},
       R"({"jsonrpc":"2.0","id":"a b","method":"tools/call","params":{"a":[1,2],"z":1}})"},
  };
  for (const auto& c : cases) {
    auto text = write_request(c.req);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text.value(), c.text);
  }
}

TEST(JsonRpcRequest, InvalidUtf8FailsInsteadOfThrowing) {
  // The byte 0xff occurs in no UTF-8 text, and the library's dump throws on it by default. The
  // caller must get a failed result instead.
  auto text = write_request({"2.0", json(1), "x", json("\xff")});
  ASSERT_FALSE(text.ok());
  EXPECT_NE(text.error().find("UTF-8"), std::string::npos);
}

TEST(JsonRpcResponse, WriteBackTable) {
  struct Case {
    const char* line;
    const char* written;
  };
  // A null result, error or error data counts as absent and is left out, while an absent id is
  // written as null. Whatever order the line has, the members come out as jsonrpc, id, result,
  // error, and inside the error as code, message, data. Unknown members are dropped, even repeated
  // ones, and a version of 1.0 passes through unchanged.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":7,"result":null})", R"({"jsonrpc":"2.0","id":7})"},
      {R"({"jsonrpc":"2.0","result":{"b":1,"a":2}})", R"({"jsonrpc":"2.0","id":null,"result":{"b":1,"a":2}})"},
      {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"nope"}})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"nope"}})"},
      {R"({"jsonrpc":"2.0","id":1,"error":{"code":1,"message":"m","data":null}})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":1,"message":"m"}})"},
      {R"({"jsonrpc":"2.0","id":1,"error":{"data":{"y":1,"x":2},"message":"m","code":2}})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":2,"message":"m","data":{"y":1,"x":2}}})"},
      {R"({"jsonrpc":"1.0","id":"s","result":3})", R"({"jsonrpc":"1.0","id":"s","result":3})"},
      {R"({"error":{"code":-2147483648,"message":""},"result":[],"id":0,"jsonrpc":"2.0"})",
       R"({"jsonrpc":"2.0","id":0,"result":[],"error":{"code":-2147483648,"message":""}})"},
      {R"({"jsonrpc":"2.0","id":1,"result":null,"error":null})", R"({"jsonrpc":"2.0","id":1})"},
      {"  {\"jsonrpc\":\"2.0\",\"id\":1,\"extra\":1,\"extra\":2}\r\n", R"({"jsonrpc":"2.0","id":1})"},
      // A nested result keeps every kind of value, members in the server's order,
      // also where a repeated member sends the text to the library's reader.
      {R"({"jsonrpc":"2.0","id":1,"result":{"z":18446744073709551615,"tools":[{"name":"a","inputSchema":)"
       R"({"type":"object","b":[1,-2,3.5,true,null,"x",{},[]],"a":{}}}]}})",
       R"({"jsonrpc":"2.0","id":1,"result":{"z":18446744073709551615,"tools":[{"name":"a","inputSchema":)"
       R"({"type":"object","b":[1,-2,3.5,true,null,"x",{},[]],"a":{}}}]}})"},
      {R"({"jsonrpc":"2.0","id":1,"extra":1,"extra":2,"result":{"z":1,"a":{"y":"\udf89","x":2}}})",
       "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"z\":1,\"a\":{\"y\":\"\xEF\xBF\xBD\",\"x\":2}}}"},
  };
  for (const auto& c : cases) {
    auto r = read_response(c.line);
    ASSERT_TRUE(r.ok()) << c.line << ": " << r.error();
    // Comparing dumped text makes the order of members part of the check.
    EXPECT_EQ(write_back(r.value()).dump(), c.written) << c.line;
  }
}

TEST(JsonRpcResponse, NotificationReadsWithoutIdResultOrError) {
  auto r = read_response(R"({"jsonrpc":"2.0","method":"notifications/message","params":{"level":"info"}})");
  ASSERT_TRUE(r.ok());
  // The line's method and params raise no fault; the record just leaves these three unset.
  EXPECT_FALSE(r->id);
  EXPECT_FALSE(r->result);
  EXPECT_FALSE(r->error);
}

TEST(JsonRpcResponse, ReadFaultsTable) {
  struct Case {
    const char* line;
    const char* fault_mentions;  // part of the fault's description
  };
  // Blank lines and text after the object are parse errors. A repeated member is a fault even when
  // both values agree, as with jsonrpc. The error code must be written as an integer, so 1.0 and
  // 1e2 fail, and must fit 32 signed bits: 2147483648 is one above the range and -2147483649 one
  // below it.
  const Case cases[] = {
      {"", "parse error"},
      {"   ", "parse error"},
      {R"({"jsonrpc":"2.0","id":1} x)", "parse error"},
      {R"({"jsonrpc":"2.0","id":1}{})", "parse error"},
      {"5", "expected a JSON-RPC message object"},
      {R"({"id":1,"result":{}})", "`jsonrpc`"},
      {R"({"jsonrpc":2,"id":1})", "`jsonrpc`"},
      {R"({"jsonrpc":"2.0","jsonrpc":"2.0","id":1})", "duplicate field `jsonrpc`"},
      {R"({"jsonrpc":"2.0","id":1,"id":2})", "duplicate field `id`"},
      {R"({"jsonrpc":"2.0","id":1,"result":1,"result":2})", "duplicate field `result`"},
      {R"({"jsonrpc":"2.0","id":1,"error":{"code":1,"code":2,"message":"m"}})", "duplicate field `code`"},
      {R"({"jsonrpc":"2.0","id":1,"error":{"code":1,"message":"m","message":"n"}})", "duplicate field `message`"},
      {R"({"jsonrpc":"2.0","id":1,"error":{"code":1,"message":"m","data":1,"data":2}})", "duplicate field `data`"},
      {R"({"jsonrpc":"2.0","id":1,"error":{"code":1.0,"message":"m"}})", "`code`"},
      {R"({"jsonrpc":"2.0","id":1,"error":{"code":1e2,"message":"m"}})", "`code`"},
      {R"({"jsonrpc":"2.0","id":1,"error":{"code":"1","message":"m"}})", "`code`"},
      {R"({"jsonrpc":"2.0","id":1,"error":{"code":2147483648,"message":"m"}})", "`code`"},
      {R"({"jsonrpc":"2.0","id":1,"error":{"code":-2147483649,"message":"m"}})", "`code`"},
      {R"({"jsonrpc":"2.0","id":1,"error":{"message":"m"}})", "missing field `code`"},
      {R"({"jsonrpc":"2.0","id":1,"error":{"code":1}})", "missing field `message`"},
      {R"({"jsonrpc":"2.0","id":1,"error":{"code":1,"message":5}})", "`message`"},
      {R"({"jsonrpc":"2.0","id":1,"error":5})", "`error`"},
      {R"({"jsonrpc":"2.0","id":1,"error":"bad"})", "`error`"},
  };
  for (const auto& c : cases) {
    auto r = read_response(c.line);
    ASSERT_FALSE(r.ok()) << c.line;
    // Only a part is matched, so the rest of the wording can change without touching the table.
    EXPECT_NE(r.error().find(c.fault_mentions), std::string::npos) << c.line << " -> " << r.error();
  }
}

TEST(JsonRpcResponse, RepeatedMembersDeeperInsideAreAccepted) {
  // Only the members this record reads must be unique; a result's own
  // content is carried as it reads (the last of two equal keys).
  auto r = read_response(R"({"jsonrpc":"2.0","id":1,"result":{"id":1,"id":2,"error":{"code":1,"code":2}}})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r->result)["id"], 2);
}

TEST(JsonRpcIds, CompareByValueAndKind) {
  EXPECT_TRUE(ids_equal(json(5), json(5)));
  EXPECT_TRUE(ids_equal(json(5), json::parse("5")));  // unsigned and signed integers alike
  EXPECT_TRUE(ids_equal(json(-1), json::parse("-1")));
  EXPECT_FALSE(ids_equal(json(5), json("5")));
  // The library's own == would call 5 and 5.0 equal, so ids_equal has to compare the kind of
  // number as well. The next check shows that this also holds inside arrays.
  EXPECT_FALSE(ids_equal(json(5), json::parse("5.0")));
  EXPECT_FALSE(ids_equal(json::parse("[5]"), json::parse("[5.0]")));
  EXPECT_TRUE(ids_equal(json("abc"), json("abc")));
  EXPECT_FALSE(ids_equal(json("abc"), json("abd")));
}

}  // namespace
}  // namespace quillory::mcp
