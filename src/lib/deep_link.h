#pragma once

#include <string>

#include "common/app_handle.h"

namespace quillory::lib {

// Routes one "quillory://" URL to the page (main thread).
void route_deep_link(const AppHandle& app, const std::string& url);

// The URL up to its query, for log lines: queries carry codes and tokens.
std::string without_query(const std::string& url);

}  // namespace quillory::lib
