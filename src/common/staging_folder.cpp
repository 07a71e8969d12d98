#include "common/staging_folder.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "common/os_error.h"

namespace quillory {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLockName = ".lock";

std::string without_trailing_slash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

void remove_stale_staging(const std::string& parent, const std::string& prefix) {
  DIR* d = ::opendir(parent.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (struct dirent* e = ::readdir(d)) {
    if (std::string_view(e->d_name).substr(0, prefix.size()) != prefix) continue;
    std::string folder = (fs::path(parent) / e->d_name).string();
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    // A run that is still going holds its lock; a killed one has let go of it.
    if (FileLock::acquire(folder + "/" + kLockName, false).ok()) stale.push_back(folder);
  }
  ::closedir(d);
  for (const auto& folder : stale) {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
}

Result<StagingFolder> StagingFolder::create(const std::string& parent, const std::string& prefix) {
  remove_stale_staging(parent, prefix);
  std::string base = without_trailing_slash(parent);
  std::string tmpl = base + "/" + prefix + "XXXXXX";
  if (!::mkdtemp(tmpl.data())) return Err(os_error_text(errno));
  auto lock = FileLock::acquire(tmpl + "/" + kLockName, false);
  if (!lock.ok()) {
    std::error_code ec;
    fs::remove_all(tmpl, ec);
    return Err(lock.error());
  }
  return StagingFolder(base, tmpl, std::move(lock.value()));
}

StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : parent_(std::move(other.parent_)), path_(std::move(other.path_)), lock_(std::move(other.lock_)) {
  other.path_.clear();
}

StagingFolder::~StagingFolder() { discard(); }

std::string StagingFolder::as_shown(std::string text) const {
  if (path_.empty()) return text;
  for (size_t at = text.find(path_); at != std::string::npos; at = text.find(path_, at + parent_.size()))
    text.replace(at, path_.size(), parent_);
  return text;
}

Result<void> StagingFolder::move_into_place(const std::string& name, const std::string& target) {
  if (::rename((fs::path(path_) / name).c_str(), target.c_str()) != 0) return Err(os_error_text(errno));
  discard();
  return {};
}

bool StagingFolder::discard() {
  if (path_.empty()) return true;
  std::error_code ec;
  fs::remove_all(path_, ec);
  bool gone = !ec && !fs::exists(path_, ec);
  path_.clear();
  return gone;
}

}  // namespace quillory
