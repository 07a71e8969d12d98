// Whole log lines, each written with one call so threads never interleave.
#pragma once

#include <string>

namespace quillory::file_watcher {

void out_line(const std::string& line);  // stdout
void err_line(const std::string& line);  // stderr

}  // namespace quillory::file_watcher
