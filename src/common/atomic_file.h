// Whole files replaced in one step: the bytes go to a temporary file in the
// same folder, are flushed to the disk and the temporary file is renamed over
// the old one, so a reader (or the next start after a crash or a full disk)
// sees the old file or the new one, never a short one. Any thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/unique_fd.h"

namespace quillory {

// The system calls a replacement goes through. Tests put their own in place
// (ScopedFileOps) to make one step fail and look at what is left.
class FileOps {
 public:
  virtual ~FileOps() = default;
  virtual ssize_t write(int fd, const void* data, size_t size);
  virtual int fsync(int fd);
  virtual int rename(const char* from, const char* to);
  // rename that fails with EEXIST rather than replace what is at `to`.
  virtual int rename_noreplace(const char* from, const char* to);
};

// The calls in force: the real ones unless a test has replaced them.
FileOps& file_ops();

// Puts `ops` in force for the scope's lifetime (tests only; not thread-safe).
class ScopedFileOps {
 public:
  explicit ScopedFileOps(FileOps& ops);
  ~ScopedFileOps();
  ScopedFileOps(const ScopedFileOps&) = delete;
  ScopedFileOps& operator=(const ScopedFileOps&) = delete;

 private:
  FileOps* previous_;
};

// A temporary file beside `target` that becomes `target` on commit(). Until
// then nothing at `target` changes, and a file never committed is removed
// when the owner goes away. Its name is "." + the target's name + "." and
// eight hex digits + ".tmp". The writer holds a lock (flock) on it from the
// moment it exists, so a sweep can tell a killed run's leftover from a file
// still being written.
class AtomicFile {
 public:
  // Creates the temporary file (never through an existing name or link) with
  // `mode` less the umask. An existing regular `target` of this user's passes
  // its permission bits on, never wider than `mode` (and always with read
  // and write for its owner); a file of someone else's passes nothing on.
  // Errors read "{description} (os error {n})".
  static Result<AtomicFile> create(const std::string& target, mode_t mode = 0666);

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  AtomicFile(const AtomicFile&) = delete;
  ~AtomicFile();

  Result<void> write(std::string_view bytes);
  // Flushes, closes and renames over the target, then flushes the folder.
  Result<void> commit();
  // As commit(), but fails with "File exists (os error 17)" when something
  // is at the target by then, leaving it as it is.
  Result<void> commit_new();
  // As commit(), but the file stays open and locked: until the descriptor
  // is closed (or the process ends) a sweep takes it as in use.
  Result<UniqueFd> commit_and_hold();

  const std::string& temp_path() const { return temp_; }

 private:
  AtomicFile(std::string target, std::string temp, int fd)
      : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}
  void discard();
  Result<UniqueFd> finish(bool replace, bool hold);

  std::string target_;
  std::string temp_;
  int fd_ = -1;
};

// Replaces (or creates) `path` with exactly `bytes`. On any failure the old
// file is left as it was and no temporary file stays behind.
Result<void> write_file_atomically(const std::string& path, std::string_view bytes, mode_t mode = 0666);

// The target's name when `name` is the name of an AtomicFile's temporary file.
std::optional<std::string> temp_file_target(std::string_view name);

// Removes `path` when it is a regular file of this user's that no living
// process holds a lock on: what a killed writer left. True when it went.
bool remove_if_abandoned(const std::string& path);

// Removes the files in `folder` whose name `is_ours` accepts and that
// remove_if_abandoned takes for left behind; answers how many went.
int remove_abandoned_files(const std::string& folder, const std::function<bool(std::string_view)>& is_ours);

// Removes the temporary files in `folder` that killed replacements left,
// of targets whose name `is_ours` accepts; answers how many went.
int remove_abandoned_temp_files(const std::string& folder, const std::function<bool(std::string_view)>& is_ours);

}  // namespace quillory
