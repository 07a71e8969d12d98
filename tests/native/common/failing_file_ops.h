// A test double for the whole-file replacement: the write, the flush or the
// rename of the next replacement fails, or the process dies at that step as
// a kill would leave it. Shared by the tests of every module that writes
// whole files.
#pragma once

#include <unistd.h>

#include <cerrno>

#include "common/atomic_file.h"

namespace quillory::testing {

enum class Step { Write, Flush, Rename };
enum class Outcome { Fail, Die };

inline const char* step_name(Step s) { return s == Step::Write ? "write" : s == Step::Flush ? "flush" : "rename"; }

class FailingFileOps : public FileOps {
 public:
  FailingFileOps(Step step, Outcome outcome = Outcome::Fail, int error = ENOSPC)
      : step_(step), outcome_(outcome), error_(error) {}

  ssize_t write(int fd, const void* data, size_t size) override {
    if (step_ != Step::Write) return FileOps::write(fd, data, size);
    // Half of the bytes get out first, as on a disk that fills up mid-way.
    if (size > 1 && !half_written_) {
      half_written_ = true;
      return FileOps::write(fd, data, size / 2);
    }
    return stop(-1);
  }
  int fsync(int fd) override { return step_ == Step::Flush && !flushed_once_++ ? stop(-1) : FileOps::fsync(fd); }
  int rename(const char* from, const char* to) override {
    return step_ == Step::Rename ? stop(-1) : FileOps::rename(from, to);
  }

 private:
  int stop(int result) {
    if (outcome_ == Outcome::Die) ::_exit(9);
    errno = error_;
    return result;
  }

  Step step_;
  Outcome outcome_;
  int error_;
  bool half_written_ = false;
  int flushed_once_ = 0;
};

}  // namespace quillory::testing
