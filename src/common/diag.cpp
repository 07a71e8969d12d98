#include "common/diag.h"

#include <cstdio>

namespace quillory {

void print_line(std::string_view prefix, std::string_view body) {
  // The stream's lock is held across the three writes, so the line stays whole.
  flockfile(stdout);
  std::fwrite(prefix.data(), 1, prefix.size(), stdout);
  std::fwrite(body.data(), 1, body.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  funlockfile(stdout);
}

void print_line(const std::string& line) { print_line({}, line); }

void eprint_line(const std::string& line) {
  std::string s = line + "\n";
  std::fwrite(s.data(), 1, s.size(), stderr);
  std::fflush(stderr);
}

}  // namespace quillory
