// Diagnostic lines on the program's standard output and error. Each line is
// written with one call, so lines from different threads never interleave.
#pragma once

#include <string>

namespace quillory {

void print_line(const std::string& line);   // stdout
void eprint_line(const std::string& line);  // stderr

}  // namespace quillory
