#include "common/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/json_util.h"
#include "common/os_error.h"
#include "common/unique_fd.h"

namespace quillory {

Result<std::string> read_file_bytes(const std::string& path) {
  if (path.find('\0') != std::string::npos) return Err("file name contained an unexpected NUL byte");
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return Err(os_error_text(errno));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      return out;
    } else if (errno != EINTR) {
      return Err(os_error_text(errno));
    }
  }
}

Result<std::string> read_text_file(const std::string& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes.ok()) return bytes;
  if (!is_valid_utf8(bytes.value())) return Err("stream did not contain valid UTF-8");
  return bytes;
}

}  // namespace quillory
