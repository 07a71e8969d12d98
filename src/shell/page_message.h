// Reading the text the page's relay posts for one command call. Pure; any
// thread.
#pragma once

#include <string>
#include <string_view>

#include "common/json_util.h"
#include "common/result.h"

namespace quillory::shell {

struct PageCall {
  std::string cmd;
  json args = json::object();  // an object; anything else the page sends reads as {}
};

// {"cmd": text, "args": object}; a missing "cmd" reads as "". The error is
// "invalid message from the page: " and the cause (nesting past
// kMaxJsonDepth included, so a deep argument never reaches a handler).
Result<PageCall> read_page_call(std::string_view text);

}  // namespace quillory::shell
