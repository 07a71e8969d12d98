// JSON-RPC 2.0 records spoken to stdio MCP servers: strict reading of what a
// server prints, compact writing of our requests, and the answer object the
// page receives. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/json_util.h"
#include "common/result.h"

namespace quillory::mcp {

struct JsonRpcRequest {
  std::string jsonrpc = "2.0";
  std::optional<json> id;  // written as null when absent
  std::string method;
  std::optional<ojson> params;  // written as null when absent; members in the caller's order
};

struct JsonRpcError {
  int32_t code = 0;
  std::string message;
  std::optional<ojson> data;  // explicit null reads as absent
};

struct JsonRpcResponse {
  std::string jsonrpc;                // carried as received, not compared with "2.0"
  std::optional<json> id;             // absent and null both mean "no id"
  std::optional<ojson> result;        // explicit null reads as absent; members in the server's order
  std::optional<JsonRpcError> error;  // explicit null reads as absent
  // Set when the message is a request or notification of the server's own.
  std::optional<std::string> method;
  std::optional<json> params;
};

// Keys in the order jsonrpc, id, method, params; all four always present.
// The params are moved into the message, not copied.
ojson request_to_json(JsonRpcRequest req);

// Compact one-line text of a message. Fails (with the JSON writer's own
// description) when a string in it is not valid UTF-8.
Result<std::string> write_message(const ojson& message);
inline Result<std::string> write_request(JsonRpcRequest req) { return write_message(request_to_json(std::move(req))); }

// Reads one line. Fails on anything but a single JSON object with a text
// "jsonrpc", on a repeated known member, or on a mistyped one ("code" must be
// an integer in the signed 32-bit range). Other members are ignored.
Result<JsonRpcResponse> read_response(std::string_view text);

// The answer object for the page: "jsonrpc", "id" (null when none), then
// "result" and "error" only when present; "data" only when present. The
// result is moved into the answer, not copied: `resp.result` is spent.
ojson write_back(JsonRpcResponse& resp);

// Id equality as JSON values, with numbers compared by kind: an integer id
// never matches a fractional one (5 vs 5.0), and 5 never matches "5".
bool ids_equal(const json& a, const json& b);

// Our answer to a request from the server: `ping` the empty result, anything
// else error -32601 "Method not found". Keys jsonrpc, id, result or error.
ojson server_request_reply(const json& id, const std::string& method);

// Whether a text that does not read as JSON names this id ("id":5, not "id":55).
bool text_names_id(std::string_view text, const json& id);

}  // namespace quillory::mcp
