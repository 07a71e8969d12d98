/*
 * Turns JSON-RPC records into JSON trees and text, and incoming text back into records. Outgoing
 * requests pass through request_to_json and then write_message. Incoming text goes through
 * read_response, which picks one of two parsers and hands the tree to read_envelope; write_back
 * later rebuilds an ordered answer from that record. Large values are moved along this path, so a
 * tree or record that has been passed on should not be read again. The remaining functions match
 * ids and answer requests that come from the server.
 */
#include "mcp/jsonrpc.h"

#include <cctype>
#include <limits>
#include <utility>

#include "mcp/strict_json.h"

namespace quillory::mcp {

ojson request_to_json(JsonRpcRequest req) {
  ojson o = ojson::object();
  o["jsonrpc"] = std::move(req.jsonrpc);
  o["id"] = req.id ? ojson(*req.id) : ojson(nullptr);
  o["method"] = std::move(req.method);
  o["params"] = req.params ? std::move(*req.params) : ojson(nullptr);
  return o;
}

Result<std::string> write_message(const ojson& message) {
  // An empty optional here means the fast writer declined the message, and dump() then does the
  // work. dump() throws on invalid UTF-8, which the catch turns into an Err.
  if (auto fast = write_plain_json(message)) return std::move(*fast);
  try {
    return message.dump();
  } catch (const std::exception& e) {
    return Err(e.what());
  }
}

namespace {

template <class J>
std::string type_fault(const char* member, const char* expected, const J& v) {
  return std::string("invalid type for `") + member + "`: expected " + expected + ", found " + v.type_name();
}

Result<JsonRpcError> read_error(ojson& e) {
  if (!e.is_object()) return Err(type_fault("error", "an object", e));
  JsonRpcError out;
  auto code = e.find("code");
  if (code == e.end()) return Err("missing field `code`");
  bool in_range = false;
  // Unsigned must be tested first, because is_number_integer() is also true for unsigned values.
  // Read as int64_t, 18446744073709551615 would become -1 and pass the range check. A fraction
  // such as 1.0 enters neither branch and is refused.
  if (code->is_number_unsigned()) {
    in_range = code->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  } else if (code->is_number_integer()) {
    int64_t v = code->get<int64_t>();
    in_range = v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
  }
  if (!in_range)
    return Err("invalid value for `code`: expected a 32-bit signed integer, found " + excerpt(dump_safe(*code)));
  out.code = static_cast<int32_t>(code->get<int64_t>());
  auto msg = e.find("message");
  if (msg == e.end()) return Err("missing field `message`");
  if (!msg->is_string()) return Err(type_fault("message", "a string", *msg));
  out.message = msg->get<std::string>();
  auto data = e.find("data");
  if (data != e.end() && !data->is_null()) out.data = std::move(*data);
  return out;
}

// The source is read as const, so it is copied and stays intact despite the rvalue parameter.
json as_json(ojson&& j) { return json(std::as_const(j)); }

// The envelope's members; small parts become `json`, the result stays the
// ordered tree the page is answered with.
Result<JsonRpcResponse> read_envelope(ojson& j) {
  if (!j.is_object())
    return Err(std::string("invalid type: expected a JSON-RPC message object, found ") + j.type_name());
  JsonRpcResponse out;
  auto rpc = j.find("jsonrpc");
  if (rpc == j.end()) return Err("missing field `jsonrpc`");
  if (!rpc->is_string()) return Err(type_fault("jsonrpc", "a string", *rpc));
  out.jsonrpc = rpc->get<std::string>();
  auto id = j.find("id");
  if (id != j.end() && !id->is_null()) out.id = as_json(std::move(*id));
  auto result = j.find("result");
  if (result != j.end() && !result->is_null()) out.result = std::move(*result);  // the answer's bulk: moved, not copied
  auto method = j.find("method");
  // Only a text "method" makes this a request or notification; with any other type the message is
  // read as an answer. By then "result" has already been taken, but "error" is not looked at, so a
  // malformed one does not fail a request.
  if (method != j.end() && method->is_string()) {
    out.method = method->get<std::string>();
    auto params = j.find("params");
    // Unlike id, result and error, an explicit null is kept here as a JSON null.
    if (params != j.end()) out.params = as_json(std::move(*params));
    return out;  // a request or notification: no answer members to check
  }
  auto error = j.find("error");
  if (error != j.end() && !error->is_null()) {
    auto e = read_error(*error);
    if (!e.ok()) return Err(e.error());
    out.error = std::move(e.value());
  }
  return out;
}

}  // namespace

Result<JsonRpcResponse> read_response(std::string_view text) {
  // A text that repeats no member reads straight into the answer's own tree.
  if (auto plain = read_plain_server_json(text)) return read_envelope(*plain);
  // The empty path stands for the message itself, and {"error"} for the object under that member.
  static const std::vector<WatchedObject> kWatched = {
      {{}, {"jsonrpc", "id", "result", "error"}},
      {{"error"}, {"code", "message", "data"}},
  };
  auto parsed = parse_server_watching_duplicates(text, kWatched);
  if (!parsed.ok()) return Err(parsed.error());
  return read_envelope(parsed.value());
}

ojson write_back(JsonRpcResponse& resp) {
  ojson o = ojson::object();
  o["jsonrpc"] = resp.jsonrpc;
  o["id"] = resp.id ? ojson(*resp.id) : ojson(nullptr);
  // After the move the optional still has a value, so a second call would write "result" again
  // without its content. The error is copied and survives.
  if (resp.result) o["result"] = std::move(*resp.result);
  if (resp.error) {
    ojson e = ojson::object();
    e["code"] = resp.error->code;
    e["message"] = resp.error->message;
    if (resp.error->data) e["data"] = *resp.error->data;
    o["error"] = std::move(e);
  }
  return o;
}

bool ids_equal(const json& a, const json& b) {
  // This comes before the type comparison because signed and unsigned integers have different
  // type() values, yet 5 must match 5 in either form. The float test is needed since == alone
  // treats 5 and 5.0 as equal.
  if (a.is_number() && b.is_number()) {
    if (a.is_number_float() != b.is_number_float()) return false;
    return a == b;
  }
  if (a.type() != b.type()) return false;
  // Elements are compared by recursion so that the number rule holds at depth too: [5] does not
  // match [5.0].
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!ids_equal(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    // With equal sizes, finding each key of `a` in `b` proves that the key sets are the same.
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !ids_equal(*it, *other)) return false;
    }
    return true;
  }
  return a == b;
}

ojson server_request_reply(const json& id, const std::string& method) {
  ojson reply = ojson::object();
  reply["jsonrpc"] = "2.0";
  reply["id"] = ojson(id);
  if (method == "ping") {
    reply["result"] = ojson::object();
  } else {
    ojson error = ojson::object();
    error["code"] = -32601;
    error["message"] = "Method not found";
    reply["error"] = std::move(error);
  }
  return reply;
}

bool text_names_id(std::string_view text, const json& id) {
  const std::string id_text = dump_safe(id);
  for (const std::string& form : {"\"id\":" + id_text, "\"id\": " + id_text}) {
    size_t at = text.find(form);
    while (at != std::string_view::npos) {
      size_t after = at + form.size();
      // A digit after the match means a longer number: for id 5, the text "id":55 matches up to
      // the first 5, sees another 5 and searches on. Text that ends right after the id counts as
      // naming it.
      if (after >= text.size() || !std::isdigit(static_cast<unsigned char>(text[after]))) return true;
      at = text.find(form, at + 1);
    }
  }
  return false;
}

}  // namespace quillory::mcp
