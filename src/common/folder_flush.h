// Putting on the disk what was written before it is relied on: the whole
// file system a folder is on (for a tree of files other programs wrote, one
// syncfs costs far less than an fsync per file), and a folder's own entries
// (the names made, renamed or removed in it). Any thread.
#pragma once

#include <string>

#include "common/result.h"

namespace quillory {

// The two flushes. Tests put their own in place (ScopedFlushOps) to see
// their order or make one fail.
class FlushOps {
 public:
  virtual ~FlushOps() = default;
  virtual int syncfs(int fd);
  virtual int fsync(int fd);
};

// The flushes in force: the real ones unless a test has replaced them.
FlushOps& flush_ops();

// Puts `ops` in force for the scope's lifetime (tests only; not thread-safe).
class ScopedFlushOps {
 public:
  explicit ScopedFlushOps(FlushOps& ops);
  ~ScopedFlushOps();
  ScopedFlushOps(const ScopedFlushOps&) = delete;
  ScopedFlushOps& operator=(const ScopedFlushOps&) = delete;

 private:
  FlushOps* previous_;
};

// Flushes everything written on the file system that holds the open `fd`;
// a write-back that failed there since `fd` was opened is reported too.
// Errors read "{description} (os error {n})".
Result<void> flush_file_system(int fd);

// Flushes the entries of `folder`. A file system that cannot flush a folder
// counts as done: there is nothing more to ask of it.
Result<void> flush_folder(const std::string& folder);

}  // namespace quillory
