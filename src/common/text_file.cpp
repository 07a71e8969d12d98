/*
 * Reads whole files into memory through one shared loop; the public functions differ in open
 * flags, size limit and a UTF-8 check made once all bytes are in.
 */
#include "common/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>

#include "common/json_util.h"
#include "common/os_error.h"
#include "common/unique_fd.h"

namespace quillory {

namespace {

// The limit is tested after each append, so exactly max_bytes passes, and the text exceeds it by
// at most one 65536-byte buffer before the error.
Result<std::string> read_fd_bytes(const std::string& path, int flags, std::uint64_t max_bytes) {
  // open() stops at the first NUL, so such a path would name a different, shorter one.
  if (path.find('\0') != std::string::npos) return Err("file name contained an unexpected NUL byte");
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags));
  if (!fd) return Err(os_error_text(errno));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      if (out.size() > max_bytes) return Err("file holds more than " + std::to_string(max_bytes) + " bytes");
    } else if (n == 0) {
      // An empty file ends here at once with an empty string.
      return out;
    } else if (errno != EINTR) {
      return Err(os_error_text(errno));
    }
  }
}

}  // namespace

Result<std::string> read_file_bytes(const std::string& path) {
  return read_fd_bytes(path, 0, std::numeric_limits<std::uint64_t>::max());
}

// Non-blocking, so a pipe put where a file was gives an error rather than a wait.
Result<std::string> read_file_bytes(const std::string& path, std::uint64_t max_bytes) {
  return read_fd_bytes(path, O_NONBLOCK, max_bytes);
}

Result<std::string> read_text_file(const std::string& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes.ok()) return bytes;
  if (!is_valid_utf8(bytes.value())) return Err("stream did not contain valid UTF-8");
  return bytes;
}

}  // namespace quillory
