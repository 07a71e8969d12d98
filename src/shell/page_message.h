// Reading the text the page's relay posts for one command call, and writing
// the reply the relay hands back unread. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json_util.h"
#include "common/result.h"

namespace quillory::shell {

struct PageCall {
  std::string cmd;
  // An object, members in the page's order; anything else the page sends reads as {}.
  ojson args = ojson::object();
  // The page's own call id as compact JSON text, echoed in the reply; none when the page sent none.
  std::optional<std::string> id;
};

// {"id": number, "cmd": text, "args": object}; a missing "cmd" reads as "".
// The error is "invalid message from the page: " and the cause (nesting past
// kMaxJsonDepth included, so a deep argument never reaches a handler).
Result<PageCall> read_page_call(std::string_view text);

// {"id": id, "ok": value} or {"id": id, "err": text}, "id" left out when
// there is none. The value is written once, straight into the reply text.
std::string reply_envelope(const std::optional<std::string>& id, const Result<ojson>& result);

}  // namespace quillory::shell
