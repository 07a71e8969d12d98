/*
 * Each function joins text and newline into one buffer, hands it to a single fwrite and flushes
 * the stream at once.
 */
#include "file_watcher/log.h"

#include <cstdio>

namespace quillory::file_watcher {

void out_line(const std::string& line) {
  std::string l = line + "\n";
  std::fwrite(l.data(), 1, l.size(), stdout);
  std::fflush(stdout);
}

void err_line(const std::string& line) {
  std::string l = line + "\n";
  std::fwrite(l.data(), 1, l.size(), stderr);
  std::fflush(stderr);
}

}  // namespace quillory::file_watcher
