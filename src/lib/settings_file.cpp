#include "lib/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/json_util.h"
#include "common/os_error.h"
#include "common/text_file.h"
#include "common/unique_fd.h"
#include "lib/home_dir.h"

namespace quillory::lib {

namespace {

constexpr const char* kFileName = "lumbra-settings.json";
constexpr const char* kUnknownPath = "unknown path";

bool is_dir(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<void> write_all(const std::string& path, const std::string& bytes) {
  // Replaced in place, no temporary file: a reader during the write sees a
  // short file and falls back to "permissive".
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return Err(os_error_text(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(os_error_text(errno));
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

Result<std::string> settings_path() {
  auto dir = app_data_dir();
  if (!dir) return Err(kUnknownPath);
  auto made = create_dir_all(*dir);
  if (!made.ok()) return Err(made.error());
  return join_path(*dir, kFileName);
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
  struct stat st;
  if (::stat(path.value().c_str(), &st) != 0) return std::string("permissive");
  auto text = read_text_file(path.value());
  if (!text.ok()) return Err(text.error());
  json doc = json::parse(text.value(), nullptr, false);
  if (doc.is_object()) {
    auto it = doc.find("csp");
    if (it != doc.end() && it->is_string() && it->get<std::string>() == "strict") return std::string("strict");
  }
  return std::string("permissive");
}

Result<void> set_csp_mode(const std::string& mode) {
  auto path = settings_path();
  if (!path.ok()) return Result<void>::err(path.error());
  const char* value = mode == "strict" ? "strict" : "permissive";
  return write_all(path.value(), std::string("{\n  \"csp\": \"") + value + "\"\n}");
}

}  // namespace quillory::lib
