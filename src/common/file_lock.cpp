/*
 * Opens a path and takes an exclusive flock on the descriptor, which FileLock then owns. The lock
 * belongs to that open descriptor, so moving a FileLock hands the lock on.
 */
#include "common/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "common/os_error.h"

namespace quillory {

namespace {

Result<UniqueFd> open_locked(const std::string& path, int flags, bool wait) {
  // A symbolic link as the last component is refused; 0600 applies only when O_CREAT makes the
  // file.
  UniqueFd fd(::open(path.c_str(), O_CLOEXEC | O_NOFOLLOW | flags, 0600));
  if (!fd) return Err(os_error_text(errno));
  // A signal can interrupt the wait, so EINTR tries again.
  while (::flock(fd.get(), LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
    if (errno != EINTR) return Err(os_error_text(errno));
  }
  return fd;
}

}  // namespace

Result<FileLock> FileLock::acquire(const std::string& path, bool wait) {
  auto fd = open_locked(path, O_RDWR | O_CREAT, wait);
  if (!fd.ok()) return Err(fd.error());
  return FileLock(std::move(fd.value()));
}

Result<FileLock> FileLock::try_existing(const std::string& path) {
  auto fd = open_locked(path, O_RDWR, false);
  if (!fd.ok()) return Err(fd.error());
  return FileLock(std::move(fd.value()));
}

Result<FileLock> FileLock::acquire_folder(const std::string& path) {
  // A folder cannot be opened for writing, and flock needs no write access.
  auto fd = open_locked(path, O_RDONLY | O_DIRECTORY, true);
  if (!fd.ok()) return Err(fd.error());
  return FileLock(std::move(fd.value()));
}

}  // namespace quillory
