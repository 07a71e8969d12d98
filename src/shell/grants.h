// Capability grants: which shell and component operations the page may call,
// from which window and origin, and the scopes of file reads and URL opening.
// No GTK here.
#pragma once

#include <set>
#include <string>

#include "common/json_util.h"
#include "common/result.h"

namespace quillory::shell {

class Grants {
 public:
  static Result<Grants> from_json(const json& doc);

  // `op` is "<component>:<operation>"; `local_origin` is true for pages served from the embedded files.
  bool allows(const std::string& window, bool local_origin, const std::string& op) const;
  size_t size() const { return ops_.size(); }

 private:
  std::set<std::string> ops_;  // a repeated grant is one grant
  std::set<std::string> windows_;
};

// The URL opener's scope: "mailto:*", "tel:*", "http://*", "https://*".
bool url_in_opener_scope(const std::string& url);

// The shell component's open pattern ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+
bool shell_open_allowed(const std::string& url);

// The file-system scope "$TEMP/*": the canonical path must be directly inside the
// canonical temporary folder. Returns the canonical path, or the refusal text.
Result<std::string> fs_scope_check(const std::string& path, const std::string& temp_dir);

// $TMPDIR when set, else "/tmp".
std::string temp_dir();

}  // namespace quillory::shell
