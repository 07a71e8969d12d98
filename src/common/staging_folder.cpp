#include "common/staging_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

#include "common/folder_flush.h"
#include "common/json_util.h"
#include "common/os_error.h"

namespace quillory {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLockName = ".lock";
// The lock's name while it is being taken: a sweep does not look at it.
constexpr const char* kPendingLockName = ".lock.new";
// A folder without its lock for this long belongs to a run killed between
// making it and locking it, a matter of microseconds.
constexpr time_t kUnlockedAge = time_t{24} * 60 * 60;

std::function<void(StagingStep, const std::string&)> step_hook;

std::string without_trailing_slash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

void at_step(StagingStep step, const std::string& folder) {
  if (step_hook) step_hook(step, folder);
}

bool left_behind(const std::string& folder, const struct stat& st) {
  const std::string lock = folder + "/" + kLockName;
  struct stat lock_st {};
  if (::lstat(lock.c_str(), &lock_st) == 0) return FileLock::try_existing(lock).ok();
  return errno == ENOENT && st.st_mtime + kUnlockedAge < ::time(nullptr);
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
    if (left_behind(folder, st)) stale.push_back(folder);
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
  auto fail = [&tmpl](std::string error) -> Result<StagingFolder> {
    std::error_code ec;
    fs::remove_all(tmpl, ec);
    return Err(std::move(error));
  };
  at_step(StagingStep::Made, tmpl);
  UniqueFd folder(::open(tmpl.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return fail(os_error_text(errno));
  // Taken under another name and only then given its own: a sweep in
  // between finds no lock and keeps the folder, where a free one it found
  // would have let it remove the folder under this run.
  const std::string pending = tmpl + "/" + kPendingLockName;
  auto lock = FileLock::acquire(pending, false);
  if (!lock.ok()) return fail(lock.error());
  at_step(StagingStep::Locked, tmpl);
  if (::rename(pending.c_str(), (tmpl + "/" + kLockName).c_str()) != 0) return fail(os_error_text(errno));
  return StagingFolder(base, tmpl, std::move(lock.value()), std::move(folder));
}

StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : parent_(std::move(other.parent_)),
      path_(std::move(other.path_)),
      lock_(std::move(other.lock_)),
      folder_(std::move(other.folder_)),
      in_place_(other.in_place_) {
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
  return put_in_place(name, target, false);
}

Result<void> StagingFolder::replace_into_place(const std::string& name, const std::string& target) {
  return put_in_place(name, target, true);
}

Result<void> StagingFolder::put_in_place(const std::string& name, const std::string& target, bool replace) {
  // What the children wrote here may still be in memory only: named at its
  // place first, a power cut could leave the place holding empty files.
  if (auto flushed = flush_file_system(folder_.get()); !flushed.ok())
    return Result<void>::err("its files could not be written to the disk: " + flushed.error());
  const std::string staged = (fs::path(path_) / name).string();
  std::error_code ec;
  if (replace && fs::exists(fs::symlink_status(target, ec))) {
    // Exchanged in one step, so the place never stands empty or half-made;
    // what stood there goes with this folder.
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
      if (errno != EINVAL && errno != ENOSYS) return Err(os_error_text(errno));
      // A file system that cannot exchange: the old one makes way first.
      if (::rename(target.c_str(), (fs::path(path_) / ".replaced").c_str()) != 0) return Err(os_error_text(errno));
      if (::rename(staged.c_str(), target.c_str()) != 0) return Err(os_error_text(errno));
    }
  } else if (::rename(staged.c_str(), target.c_str()) != 0) {
    return Err(os_error_text(errno));
  }
  in_place_ = true;
  discard();
  // The new name lasts once the folder holding it is flushed.
  const std::string holder = fs::path(target).parent_path().string();
  if (auto flushed = flush_folder(holder); !flushed.ok())
    return Result<void>::err(lossy_utf8(holder) + " could not be written to the disk: " + flushed.error());
  return {};
}

bool StagingFolder::discard() {
  folder_.reset();
  if (path_.empty()) return true;
  std::error_code ec;
  fs::remove_all(path_, ec);
  bool gone = !ec && !fs::exists(path_, ec);
  path_.clear();
  return gone;
}

ScopedStagingStepHook::ScopedStagingStepHook(std::function<void(StagingStep, const std::string&)> hook)
    : previous_(std::exchange(step_hook, std::move(hook))) {}
ScopedStagingStepHook::~ScopedStagingStepHook() { step_hook = std::move(previous_); }

}  // namespace quillory
