/*
 * Writes lines to stdout and stderr and flushes after each, so output is not left in a buffer.
 * Traffic bodies within the limit go through print_line; longer ones are cut and written here
 * under the same stdout lock.
 */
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

void print_traffic_line(std::string_view prefix, std::string_view body) {
  if (body.size() <= kMaxTrafficLineBytes) {
    print_line(prefix, body);
    return;
  }
  // body[n] is the first byte dropped, in range because the body is longer; stepping back while it
  // is a continuation byte keeps characters whole.
  size_t n = kMaxTrafficLineBytes;
  while (n > 0 && (static_cast<unsigned char>(body[n]) & 0xC0) == 0x80) --n;
  const std::string size = "... (" + std::to_string(body.size()) + " bytes)";
  flockfile(stdout);
  std::fwrite(prefix.data(), 1, prefix.size(), stdout);
  std::fwrite(body.data(), 1, n, stdout);
  std::fwrite(size.data(), 1, size.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  funlockfile(stdout);
}

size_t traffic_line_cost(std::string_view prefix, size_t body_size) {
  // An estimate: a 70000-byte body's note, "... (70000 bytes)", takes 17 of the 24.
  return prefix.size() + (body_size <= kMaxTrafficLineBytes ? body_size : kMaxTrafficLineBytes + 24) + 1;
}

void eprint_line(const std::string& line) {
  std::string s = line + "\n";
  std::fwrite(s.data(), 1, s.size(), stderr);
  std::fflush(stderr);
}

}  // namespace quillory
