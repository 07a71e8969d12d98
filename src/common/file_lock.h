// An advisory lock on a file (flock), held while its owner lives. The system
// lets go of it when the process ends however it ends, so a lock that can be
// taken marks whatever it guards as left behind by a run that is gone. Any
// thread; the descriptor is not passed to children.
#pragma once

#include <string>

#include "common/result.h"
#include "common/unique_fd.h"

namespace quillory {

class FileLock {
 public:
  // Opens (creating it when missing) and locks `path`; with `wait` false a
  // lock someone holds fails at once with "Resource temporarily unavailable".
  static Result<FileLock> acquire(const std::string& path, bool wait);
  // Locks `path` only when it is already there (never making it), without
  // waiting; a missing file fails with "No such file or directory".
  static Result<FileLock> try_existing(const std::string& path);
  // Locks the folder `path` itself (no file of the lock's own shows in it),
  // waiting for one someone holds.
  static Result<FileLock> acquire_folder(const std::string& path);

  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace quillory
