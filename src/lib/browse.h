// The page's folder browser and project check. Main thread; no state.
#pragma once

#include <optional>
#include <string>

#include "common/json_util.h"
#include "common/result.h"

namespace quillory::lib {

Result<std::string> get_home_dir();

// DirectoryListing {current_path, parent_path, contents[{name, path, is_dir, is_zandor_project}]}.
Result<ojson> browse_directory(const std::string& path);

// ProjectValidation {is_valid, has_widgets, project_name}; never fails.
ojson validate_project(const std::string& path);

// The lexical parent ("/home/u/" -> "/home"); none for the root.
std::optional<std::string> lexical_parent(const std::string& path);

// Unicode lower case of UTF-8 text (invalid sequences become U+FFFD first).
std::string unicode_lower(const std::string& text);

}  // namespace quillory::lib
