// The reader of a folder's ".env" file, used for stdio server environments
// and by the project commands. Pure; any thread.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace quillory::mcp {

using EnvMap = std::map<std::string, std::string>;

// KEY=VALUE lines of `text`: lines trimmed, blank and "#" lines skipped, split
// at the first "=", keys that are empty or hold a space skipped, an inline
// " #" comment cut, surrounding double and then single quotes removed, a
// later key replacing an earlier one.
EnvMap parse_env_text(std::string_view text);

// The map of `folder`/.env; empty when the file is missing, unreadable or
// not valid UTF-8. Never fails.
EnvMap read_env_file(const std::filesystem::path& folder);

}  // namespace quillory::mcp
