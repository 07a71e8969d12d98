// Names and places for the files the window saves from the page's downloads.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace quillory {

// Longest file name the file systems we run on take, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// A plain file name from the name a page suggests: path separators, control
// characters and invalid UTF-8 become "_", surrounding blanks and leading dots
// go, and a name over kMaxFileNameBytes is cut, keeping its extension.
// "download" when nothing is left.
std::string download_file_name(std::string_view suggested);

// `name` with " (n)" before its extension ("a.json", 2 -> "a (2).json"), cut to fit.
std::string numbered_file_name(std::string_view name, int n);

// The first of `name`, "name (1)", "name (2)", ... not present in `folder`, as a full path.
Result<std::string> free_file_path(const std::string& folder, std::string_view name);

// True for downloads the page made itself (blob:, data: and the app's own app: files),
// as opposed to addresses elsewhere.
bool is_page_made_download(std::string_view uri);

}  // namespace quillory
