// Diagnostic lines on the program's standard output and error. Each line is
// written under its stream's lock, so lines from different threads never interleave.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillory {

void print_line(const std::string& line);   // stdout
void eprint_line(const std::string& line);  // stderr
// A prefix and a body as one stdout line, without joining them first: server
// lines logged whole can be megabytes long.
void print_line(std::string_view prefix, std::string_view body);

// The longest body a traffic line ("[MCP TX]", "[MCP RX]", a server's stderr)
// copies: a longer one is cut at a character boundary and its whole size
// named, "<head>... (N bytes)", so a server's large answers cannot fill the
// disk the program's output goes to.
inline constexpr size_t kMaxTrafficLineBytes = size_t{64} * 1024;
void print_traffic_line(std::string_view prefix, std::string_view body);
// The bytes print_traffic_line writes for a body of `body_size` bytes, about.
size_t traffic_line_cost(std::string_view prefix, size_t body_size);

}  // namespace quillory
