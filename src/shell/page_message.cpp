#include "shell/page_message.h"

namespace quillory::shell {

Result<PageCall> read_page_call(std::string_view text) {
  const std::string prefix = "invalid message from the page: ";
  auto msg = parse_outside_json(text);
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
  return call;
}

}  // namespace quillory::shell
