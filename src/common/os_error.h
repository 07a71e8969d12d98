#pragma once

#include <string>

namespace quillory {

// "{system description} (os error {n})", the form every OS failure is reported in.
std::string os_error_text(int err);

}  // namespace quillory
