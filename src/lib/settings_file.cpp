#include "lib/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "common/atomic_file.h"
#include "common/json_util.h"
#include "common/os_error.h"
#include "common/text_file.h"
#include "common/unique_fd.h"
#include "lib/home_dir.h"

namespace quillory::lib {

namespace {

constexpr const char* kFileName = "lumbra-settings.json";
constexpr const char* kUnknownPath = "unknown path";
// The file this program writes is some twenty bytes; anything this large is
// not ours and is not read into memory on the window's thread.
constexpr off_t kMaxSettingsBytes = off_t{64} * 1024;

bool is_dir(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<std::string> settings_path() {
  auto dir = app_data_dir();
  if (!dir) return Err(kUnknownPath);
  auto made = create_dir_all(*dir);
  if (!made.ok()) return Err("Cannot create the data folder " + lossy_utf8(*dir) + ": " + made.error());
  return join_path(*dir, kFileName);
}

// What the file holds: a mode, nothing (no file), or why it cannot be read.
struct Reading {
  std::optional<std::string> mode;
  std::optional<std::string> problem;
};

Reading read_settings(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return {};
  if (S_ISREG(st.st_mode) && st.st_size > kMaxSettingsBytes)
    return {std::nullopt, "it is " + std::to_string(st.st_size) + " bytes, far more than a settings file holds"};
  auto text = read_text_file(path);
  if (!text.ok()) return {std::nullopt, text.error()};
  if (text.value().find_first_not_of(" \t\r\n") == std::string::npos) return {std::nullopt, "it is empty"};
  auto doc = parse_outside_json(text.value());
  if (!doc.ok()) {
    std::string why = doc.error();
    if (why.rfind("[json.exception.", 0) == 0 && why.find("] ") != std::string::npos) why.erase(0, why.find("] ") + 2);
    return {std::nullopt, "it is not valid JSON: " + why};
  }
  auto it = doc.value().is_object() ? doc.value().find("csp") : doc.value().end();
  if (it == doc.value().end() || !it->is_string())
    return {std::nullopt, "it is not an object with a text member \"csp\""};
  return {it->get<std::string>() == "strict" ? "strict" : "permissive", std::nullopt};
}

std::string kept_name(const std::string& path, int n) { return path + ".bad" + (n ? "." + std::to_string(n) : ""); }

// Reads up to `size` bytes; fewer only at the end of the file.
ssize_t read_full(int fd, char* buf, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, buf + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// Whether the file at `path` holds exactly the bytes `fd` holds from its start.
bool same_bytes(int fd, const std::string& path) {
  UniqueFd other(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!other || ::fstat(other.get(), &st) != 0 || !S_ISREG(st.st_mode) || ::lseek(fd, 0, SEEK_SET) != 0) return false;
  static thread_local char a[65536], b[65536];
  while (true) {
    ssize_t na = read_full(fd, a, sizeof a), nb = read_full(other.get(), b, sizeof b);
    if (na < 0 || nb < 0 || na != nb || std::memcmp(a, b, static_cast<size_t>(na)) != 0) return false;
    if (na == 0) return true;
  }
}

// A copy of the bytes of `fd` written as `kept`, durably and only where no
// file is yet: "File exists (os error 17)" when the name was taken meanwhile.
Result<void> copy_to_new(int fd, mode_t mode, const std::string& kept) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return Err(os_error_text(errno));
  auto out = AtomicFile::create(kept, mode);
  if (!out.ok()) return Err(out.error());
  static thread_local char buf[65536];
  while (true) {
    ssize_t n = read_full(fd, buf, sizeof buf);
    if (n < 0) return Err(os_error_text(errno));
    if (n == 0) break;
    if (auto w = out.value().write(std::string_view(buf, static_cast<size_t>(n))); !w.ok()) return w;
  }
  return out.value().commit_new();
}

// Keeps the unreadable file under a free ".bad" name as a copy of its own,
// so the file itself is still replaced in one step and nothing that later
// writes to either name changes the other. One this program cannot read
// (no permission, not a plain file) is moved aside whole instead.
Result<std::string> keep_unreadable(const std::string& path) {
  UniqueFd in(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  bool copyable = in && ::fstat(in.get(), &st) == 0 && S_ISREG(st.st_mode);
  for (int n = 0; n < 100; ++n) {
    std::string kept = kept_name(path, n);
    struct stat ks {};
    if (::lstat(kept.c_str(), &ks) == 0) {
      // Kept by an earlier save that then failed.
      if (copyable && same_bytes(in.get(), kept)) return kept;
      continue;
    }
    if (errno != ENOENT) return Err(os_error_text(errno));
    if (!copyable) {
      if (file_ops().rename_noreplace(path.c_str(), kept.c_str()) == 0) return kept;
      if (errno == EEXIST) continue;
      return Err(os_error_text(errno));
    }
    auto copied = copy_to_new(in.get(), (st.st_mode & 0777) | S_IRUSR | S_IWUSR, kept);
    if (copied.ok()) return kept;
    if (copied.error() != os_error_text(EEXIST)) return Err(copied.error());
  }
  return Err("every name from .bad to .bad.99 is taken");
}

}  // namespace

std::optional<std::string> app_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return join_path(xdg, kAppIdentifier);
  auto home = home_dir();
  if (!home) return std::nullopt;
  return join_path(join_path(*home, ".local/share"), kAppIdentifier);
}

Result<void> create_dir_all(const std::string& path) {
  if (path.empty() || is_dir(path)) return {};
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  int e = errno;
  if (e == ENOENT) {
    std::string parent = path;
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    size_t slash = parent.rfind('/');
    if (slash != std::string::npos && slash > 0) {
      auto up = create_dir_all(parent.substr(0, slash));
      if (!up.ok()) return up;
      if (::mkdir(path.c_str(), 0777) == 0) return {};
      e = errno;
    }
  }
  // Someone else may have made it meanwhile.
  if (e == EEXIST && is_dir(path)) return {};
  return Err(os_error_text(e));
}

Result<std::string> get_csp_mode() {
  auto path = settings_path();
  if (!path.ok()) return Err(path.error());
  Reading r = read_settings(path.value());
  if (r.problem) return Err("Cannot read the settings file " + lossy_utf8(path.value()) + ": " + *r.problem);
  return r.mode.value_or("permissive");
}

std::optional<bool> stored_strict_mode() {
  auto mode = get_csp_mode();
  if (!mode.ok()) {
    std::cerr << "\u26a0\ufe0f  The page opens as its address says, strict policy or not: " << mode.error()
              << std::endl;
    return std::nullopt;
  }
  return mode.value() == "strict";
}

Result<void> set_csp_mode(const std::string& mode) {
  auto path = settings_path();
  if (!path.ok()) return Result<void>::err(path.error());
  const std::string& file = path.value();
  const std::string shown = lossy_utf8(file);
  // A folder is never replaced: the save below fails on it and says so.
  if (read_settings(file).problem && !is_dir(file)) {
    auto kept = keep_unreadable(file);
    if (!kept.ok()) return Err("Cannot keep the unreadable settings file " + shown + ": " + kept.error());
    std::cerr << "\u26a0\ufe0f  Kept the unreadable settings file as " << lossy_utf8(kept.value()) << std::endl;
  }
  const char* value = mode == "strict" ? "strict" : "permissive";
  auto written = write_file_atomically(file, std::string("{\n  \"csp\": \"") + value + "\"\n}");
  if (!written.ok()) return Err("Cannot save the settings file " + shown + ": " + written.error());
  return {};
}

int remove_settings_leftovers() {
  auto dir = app_data_dir();
  if (!dir) return 0;
  const std::string bad = std::string(kFileName) + ".bad";
  return remove_abandoned_temp_files(
      *dir, [&](std::string_view target) { return target == kFileName || target.substr(0, bad.size()) == bad; });
}

}  // namespace quillory::lib
