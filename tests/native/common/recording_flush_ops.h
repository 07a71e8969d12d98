// A test double for the flushes: each one logged with the folder it was
// asked for and what the test says stood then, and either may be made to
// fail. Shared by the tests of everything that puts a folder in place.
#pragma once

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/folder_flush.h"

namespace quillory::testing {

struct RecordingFlushOps : FlushOps {
  // What stood when a flush was asked for, as the test wants to see it.
  std::function<std::string()> state = [] { return std::string(); };
  std::vector<std::string> log;
  int fail_syncfs = 0;  // an errno, or 0 to flush for real
  int fail_fsync = 0;

  int syncfs(int fd) override { return record("syncfs", fd, fail_syncfs) ? FlushOps::syncfs(fd) : -1; }
  int fsync(int fd) override { return record("fsync", fd, fail_fsync) ? FlushOps::fsync(fd) : -1; }

 private:
  bool record(const char* call, int fd, int error) {
    std::error_code ec;
    std::string folder = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
    log.push_back(std::string(call) + " " + folder + state());
    errno = error;
    return error == 0;
  }
};

}  // namespace quillory::testing
