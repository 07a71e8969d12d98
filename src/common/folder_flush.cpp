/*
 * Flushes a file system or one folder through the FlushOps in force and turns a failure's errno
 * into an error text. The pointer to those calls is shared by the whole process and unguarded.
 */
#include "common/folder_flush.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/os_error.h"
#include "common/unique_fd.h"

namespace quillory {

namespace {

FlushOps real_ops;
FlushOps* current_ops = &real_ops;

}  // namespace

int FlushOps::syncfs(int fd) { return ::syncfs(fd); }
int FlushOps::fsync(int fd) { return ::fsync(fd); }

FlushOps& flush_ops() { return *current_ops; }

// Keeps the earlier calls, so nested scopes must end in reverse order.
ScopedFlushOps::ScopedFlushOps(FlushOps& ops) : previous_(std::exchange(current_ops, &ops)) {}
ScopedFlushOps::~ScopedFlushOps() { current_ops = previous_; }

Result<void> flush_file_system(int fd) {
  if (flush_ops().syncfs(fd) != 0) return Result<void>::err(os_error_text(errno));
  return {};
}

Result<void> flush_folder(const std::string& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return Result<void>::err(os_error_text(errno));
  if (flush_ops().fsync(fd.get()) != 0) {
    int e = errno;
    // These codes mean the flush is unsupported here; others, such as EIO, are still reported.
    if (e == EINVAL || e == EOPNOTSUPP || e == ENOSYS) return {};
    return Result<void>::err(os_error_text(e));
  }
  return {};
}

}  // namespace quillory
