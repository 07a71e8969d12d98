// Diagnostic lines on the program's standard output and error. Each line is
// written under its stream's lock, so lines from different threads never interleave.
#pragma once

#include <string>
#include <string_view>

namespace quillory {

void print_line(const std::string& line);   // stdout
void eprint_line(const std::string& line);  // stderr
// A prefix and a body as one stdout line, without joining them first: server
// lines logged whole can be megabytes long.
void print_line(std::string_view prefix, std::string_view body);

}  // namespace quillory
