#include "common/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "common/os_error.h"
#include "common/uuid.h"

namespace quillory {

namespace {

FileOps real_ops;
FileOps* current_ops = &real_ops;

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Result<void> os_err(int e) { return Result<void>::err(os_error_text(e)); }

constexpr size_t kTempTagLength = 8;

bool is_hex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

ssize_t FileOps::write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
int FileOps::fsync(int fd) { return ::fsync(fd); }
int FileOps::rename(const char* from, const char* to) { return ::rename(from, to); }
int FileOps::rename_noreplace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the flag: a link is refused just the same when the
  // name is taken.
  if (::link(from, to) != 0) return -1;
  ::unlink(from);
  return 0;
}

FileOps& file_ops() { return *current_ops; }

ScopedFileOps::ScopedFileOps(FileOps& ops) : previous_(std::exchange(current_ops, &ops)) {}
ScopedFileOps::~ScopedFileOps() { current_ops = previous_; }

Result<AtomicFile> AtomicFile::create(const std::string& target, mode_t mode) {
  int fd = -1;
  std::string temp;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = folder_of(target) + "/." + name_of(target) + "." + new_uuid_v4().substr(0, kTempTagLength) + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 8) continue;
      return Err(os_error_text(errno));
    }
    // Locked before anything is written: a sweep that got to the new file
    // first holds the lock and is about to remove it, so take another name.
    // Where the file system has no locks, no sweep can take one either.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::close(std::exchange(fd, -1));
      if (attempt >= 8) return Err(os_error_text(EWOULDBLOCK));
    }
  }
  // A file the user narrowed (or widened) keeps its permissions when
  // replaced, but never beyond what the caller asked for, and only the
  // user's own file counts: someone else's file at the name says nothing.
  // What we write we must be able to read back.
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
    constexpr mode_t kOwnerRw = S_IRUSR | S_IWUSR;
    (void)::fchmod(fd, ((st.st_mode & 07777) & (mode | kOwnerRw)) | kOwnerRw);
  }
  return AtomicFile(target, std::move(temp), fd);
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::move(other.temp_)), fd_(std::exchange(other.fd_, -1)) {
  other.temp_.clear();
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

Result<void> AtomicFile::write(std::string_view bytes) {
  if (fd_ < 0) return os_err(EBADF);
  while (!bytes.empty()) {
    ssize_t n = file_ops().write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_err(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<void> AtomicFile::commit() {
  auto done = finish(true, false);
  if (!done.ok()) return Result<void>::err(done.error());
  return {};
}

Result<void> AtomicFile::commit_new() {
  auto done = finish(false, false);
  if (!done.ok()) return Result<void>::err(done.error());
  return {};
}

Result<UniqueFd> AtomicFile::commit_and_hold() { return finish(true, true); }

Result<UniqueFd> AtomicFile::finish(bool replace, bool hold) {
  auto fail = [this](int e) {
    discard();
    return Result<UniqueFd>::err(os_error_text(e));
  };
  if (fd_ < 0) return fail(EBADF);
  // Flushed before the rename: otherwise a crash soon after can leave the new
  // name on an empty file.
  if (file_ops().fsync(fd_) != 0) return fail(errno);
  UniqueFd held;
  if (hold)
    held.reset(std::exchange(fd_, -1));
  else if (::close(std::exchange(fd_, -1)) != 0)
    return fail(errno);
  int moved = replace ? file_ops().rename(temp_.c_str(), target_.c_str())
                      : file_ops().rename_noreplace(temp_.c_str(), target_.c_str());
  if (moved != 0) return fail(errno);
  temp_.clear();
  // The rename itself lasts once the folder is flushed; some file systems
  // cannot flush a folder, and the file is in place either way.
  int dir = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)file_ops().fsync(dir);
    ::close(dir);
  }
  return held;
}

Result<void> write_file_atomically(const std::string& path, std::string_view bytes, mode_t mode) {
  auto file = AtomicFile::create(path, mode);
  if (!file.ok()) return Result<void>::err(file.error());
  if (auto w = file.value().write(bytes); !w.ok()) return w;
  return file.value().commit();
}

std::optional<std::string> temp_file_target(std::string_view name) {
  constexpr std::string_view suffix = ".tmp";
  const size_t tail = 1 + kTempTagLength + suffix.size();
  if (name.size() < 1 + 1 + tail || name[0] != '.' || name.substr(name.size() - suffix.size()) != suffix) return {};
  std::string_view tag = name.substr(name.size() - tail);
  if (tag[0] != '.' || !is_hex(tag.substr(1, kTempTagLength))) return {};
  return std::string(name.substr(1, name.size() - 1 - tail));
}

bool remove_if_abandoned(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return false;
  struct stat held {
  }, named{};
  if (::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != ::geteuid()) return false;
  // A writer that is alive holds its lock; one that was killed let go of it.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
  // Still the same file at the name (and ours): only then does it go.
  if (::lstat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino) return false;
  return ::unlink(path.c_str()) == 0;
}

int remove_abandoned_files(const std::string& folder, const std::function<bool(std::string_view)>& is_ours) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return 0;
  std::vector<std::string> found;
  while (struct dirent* e = ::readdir(d))
    if (is_ours(e->d_name)) found.push_back(folder + "/" + e->d_name);
  ::closedir(d);
  int removed = 0;
  for (const auto& path : found) removed += remove_if_abandoned(path);
  return removed;
}

int remove_abandoned_temp_files(const std::string& folder, const std::function<bool(std::string_view)>& is_ours) {
  return remove_abandoned_files(folder, [&](std::string_view name) {
    auto target = temp_file_target(name);
    return target && is_ours(*target);
  });
}

}  // namespace quillory
