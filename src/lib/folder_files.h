// A folder the user chose, read whole for the page (a skill folder): every
// file under it with its text. Any thread; no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/json_util.h"
#include "common/result.h"

namespace quillory::lib {

// What one folder may hold: the page keeps the files in browser storage.
struct FolderLimits {
  std::size_t max_files = 1000;
  std::uint64_t max_bytes = std::uint64_t{10} * 1024 * 1024;
  int max_depth = 32;
};

// {name, files: [{path, size, content}]}: `name` is the folder's own name;
// each `path` is "name/sub/file" (as a browser's folder picker gives it), in
// byte order; `content` is the file's text, or null when it is not text (a
// NUL byte or invalid UTF-8). Symbolic links to files are read; linked
// folders, devices and pipes are left out; a file that cannot be read is
// logged and left out. A folder over the limits fails, naming the limit.
Result<ojson> read_folder_files(const std::string& folder, const FolderLimits& limits = {});

// The page's "choose a skill folder": a folder chooser over the window, then
// the chosen folder read as above; null when the user cancels. For a task thread.
Result<ojson> choose_skill_folder();

}  // namespace quillory::lib
