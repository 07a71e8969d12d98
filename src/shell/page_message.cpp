/*
 * Parses a page message into a PageCall and builds the JSON text that answers it; the id travels
 * between the two as ready-made JSON.
 */
#include "shell/page_message.h"

namespace quillory::shell {

Result<PageCall> read_page_call(std::string_view text) {
  const std::string prefix = "invalid message from the page: ";
  // Read in the text's order: the arguments carry the page's message to a server as the page wrote it.
  auto msg = parse_page_json(text);
  if (!msg.ok()) return Err(prefix + msg.error());
  if (!msg->is_object()) return Err(prefix + "expected an object, found " + msg->type_name());
  PageCall call;
  auto cmd = msg->find("cmd");
  if (cmd != msg->end()) {
    if (!cmd->is_string()) return Err(prefix + "`cmd` is not a text");
    call.cmd = cmd->get<std::string>();
  }
  auto args = msg->find("args");
  if (args != msg->end() && args->is_object()) call.args = std::move(*args);
  auto id = msg->find("id");
  // Serialised again, so 7 stays 7 and "a" keeps its quotes, and reply_envelope can insert it
  // unescaped. An id of another type counts as none.
  if (id != msg->end() && (id->is_number() || id->is_string())) call.id = dump_safe(*id);
  return call;
}

std::string reply_envelope(const std::optional<std::string>& id, const Result<ojson>& result) {
  std::string body = result.ok() ? dump_safe(result.value()) : dump_safe(ojson(result.error()));
  std::string out;
  // The fixed punctuation takes at most 14 characters, so 16 spares a reallocation.
  out.reserve(body.size() + (id ? id->size() : 0) + 16);
  out += '{';
  if (id) {
    out += "\"id\":";
    out += *id;
    out += ',';
  }
  out += result.ok() ? "\"ok\":" : "\"err\":";
  out += body;
  out += '}';
  return out;
}

}  // namespace quillory::shell
