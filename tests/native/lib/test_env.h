// Temporary folders and environment overrides for the lib tests; each test
// runs in a process of its own, so changing the environment is safe.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "common/json_util.h"
#include "common/result.h"
#include "common/temp_dir.h"
#include "lib/dispatcher.h"

namespace quillory::testing {

namespace fs = std::filesystem;

class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

inline void write_file(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline void write_script(const std::string& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
}

// Polls until `done` holds or about five seconds have passed.
template <class F>
bool eventually(F done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// Running and not a zombie.
inline bool process_alive(pid_t pid) {
  // Plain reads: a process that ends between the open and the read fails the
  // read (ESRCH), which a stream would throw for.
  int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[512];
  ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n <= 0) return false;
  std::string text(buf, static_cast<size_t>(n));
  auto paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z';
}

// A main-thread command's answer (given at once) as "ok:<json>" or "err:<text>".
inline std::string call(const std::string& cmd, const json& args, bool bytes_payload = false) {
  std::optional<std::string> out;
  lib::dispatch_ordered(cmd, args, bytes_payload,
                        [&](Result<ojson> r) { out = r.ok() ? "ok:" + dump_safe(r.value()) : "err:" + r.error(); });
  return out.value_or("<no answer>");
}

}  // namespace quillory::testing
