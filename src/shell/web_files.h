// The embedded web export and the rule by which the web view's requests
// are answered from it. No GTK here, so it is tested without a display.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::shell {

// Decompressed bytes of one table entry, or nothing for an unknown key.
std::optional<std::string> web_file(std::string_view key);
bool has_web_file(std::string_view key);
std::vector<std::string> web_file_keys();
std::vector<std::string> script_hashes();

// The key served for a request URL's path (query and fragment may still be attached).
std::string resolve_app_path(std::string_view url_path);

// Content type by extension.
std::string content_type_for(std::string_view key);

}  // namespace quillory::shell
