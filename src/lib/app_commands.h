// Constant answers and the desktop opener. Main thread.
#pragma once

#include <string>

#include "common/result.h"

namespace quillory::lib {

inline constexpr const char* kAppVersion = "3.1.3";
inline constexpr const char* kOAuthRedirectUri = "quillory://oauth/callback";

// Only these schemes reach the desktop opener: anything else (file:, a local
// path, an option-looking "-x") could open or run local content.
bool is_openable_url(const std::string& url);

// Hands the URL to xdg-open without waiting for it.
Result<void> open_external_url(const std::string& url);
// Hands the folder, made canonical, to xdg-open without waiting for it; a
// relative path is refused.
Result<void> open_in_finder(const std::string& path);

}  // namespace quillory::lib
