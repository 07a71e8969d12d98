/*
 * Opens the file truncated, writes until no byte is left and closes it explicitly; a failure
 * part-way returns an error and leaves the file incomplete.
 */
#include "generate_spec/file_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/os_error.h"
#include "common/unique_fd.h"

namespace quillory::generate_spec {

Result<void> write_whole_file(const std::string& path, std::string_view text) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return Result<void>::err(os_error_text(errno));
  size_t done = 0;
  while (done < text.size()) {
    ssize_t w = ::write(fd.get(), text.data() + done, text.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return Result<void>::err(os_error_text(errno));
    }
    done += static_cast<size_t>(w);
  }
  // release gives up ownership so the destructor does not close the descriptor again, and an error
  // from close itself is reported.
  if (::close(fd.release()) != 0) return Result<void>::err(os_error_text(errno));
  return {};
}

}  // namespace quillory::generate_spec
