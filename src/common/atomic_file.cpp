#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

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

}  // namespace

ssize_t FileOps::write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
int FileOps::fsync(int fd) { return ::fsync(fd); }
int FileOps::rename(const char* from, const char* to) { return ::rename(from, to); }

FileOps& file_ops() { return *current_ops; }

ScopedFileOps::ScopedFileOps(FileOps& ops) : previous_(std::exchange(current_ops, &ops)) {}
ScopedFileOps::~ScopedFileOps() { current_ops = previous_; }

Result<AtomicFile> AtomicFile::create(const std::string& target, mode_t mode) {
  std::string temp = folder_of(target) + "/." + name_of(target) + "." + new_uuid_v4().substr(0, 8) + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return Err(os_error_text(errno));
  // A file someone narrowed (or widened) keeps its permissions when replaced,
  // but what we write we must be able to read back.
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    (void)::fchmod(fd, (st.st_mode & 07777) | S_IRUSR | S_IWUSR);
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
  if (fd_ < 0) return os_err(EBADF);
  // Flushed before the rename: otherwise a crash soon after can leave the new
  // name on an empty file.
  if (file_ops().fsync(fd_) != 0) {
    int e = errno;
    discard();
    return os_err(e);
  }
  if (::close(std::exchange(fd_, -1)) != 0) {
    int e = errno;
    discard();
    return os_err(e);
  }
  if (file_ops().rename(temp_.c_str(), target_.c_str()) != 0) {
    int e = errno;
    discard();
    return os_err(e);
  }
  temp_.clear();
  // The rename itself lasts once the folder is flushed; some file systems
  // cannot flush a folder, and the file is in place either way.
  int dir = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)file_ops().fsync(dir);
    ::close(dir);
  }
  return {};
}

Result<void> write_file_atomically(const std::string& path, std::string_view bytes, mode_t mode) {
  auto file = AtomicFile::create(path, mode);
  if (!file.ok()) return Result<void>::err(file.error());
  if (auto w = file.value().write(bytes); !w.ok()) return w;
  return file.value().commit();
}

}  // namespace quillory
