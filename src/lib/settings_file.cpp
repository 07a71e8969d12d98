#include "lib/settings_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "common/atomic_file.h"
#include "common/json_util.h"
#include "common/os_error.h"
#include "common/text_file.h"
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

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Keeps the unreadable file under a free ".bad" name. A hard link leaves the
// file in place, so the replacement still happens in one step; where links
// cannot be made the file is moved aside instead.
Result<std::string> keep_unreadable(const std::string& path) {
  for (int n = 0; n < 100; ++n) {
    std::string kept = path + ".bad" + (n ? "." + std::to_string(n) : "");
    if (same_file(path, kept)) return kept;  // kept by an earlier save that then failed
    if (::link(path.c_str(), kept.c_str()) == 0) return kept;
    if (errno == EEXIST) continue;
    if (errno != EPERM && errno != EXDEV && errno != ENOTSUP && errno != EMLINK) return Err(os_error_text(errno));
    struct stat st {};
    if (::lstat(kept.c_str(), &st) == 0) continue;
    if (::rename(path.c_str(), kept.c_str()) == 0) return kept;
    return Err(os_error_text(errno));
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

std::string start_document_query() {
  auto mode = get_csp_mode();
  if (!mode.ok()) {
    std::cerr << "\u26a0\ufe0f  The start page opens without the strict policy: " << mode.error() << std::endl;
    return "";
  }
  return mode.value() == "strict" ? "csp=strict" : "";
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

}  // namespace quillory::lib
