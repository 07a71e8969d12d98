/*
 * Packs a project folder into a zip file in the temporary folder and later removes it.
 * prepare_deployment_package builds the archive in memory: ArchiveWriter adds the entries, finish
 * lets libzip compress them and copies the result into an AtomicFile, and the commit gives that
 * file its final name. The handle from the commit is kept in held_archives under the file name
 * until remove_deployment_package drops it. The name pattern in is_archive_name limits what
 * removal and the sweep may delete.
 */
#include "project/deploy_archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>

#include "common/atomic_file.h"
#include "common/json_util.h"
#include "common/locked.h"
#include "common/os_error.h"
#include "common/unique_fd.h"
#include "common/uuid.h"

namespace quillory::project {

namespace fs = std::filesystem;

namespace {

// Entries are written without the ZIP64 form: one this large cannot be held.
constexpr std::uint64_t kMaxEntrySize = 0xFFFFFFFFull;

struct DosTime {
  zip_uint16_t time = 0;
  zip_uint16_t date = (0 << 9) | (1 << 5) | 1;  // 1980-01-01 00:00:00
};

DosTime dos_time_now_utc() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  DosTime d;
  if (!::gmtime_r(&now, &tm)) return d;
  int year = tm.tm_year + 1900;
  // The year has 7 bits counted from 1980, so 2107 is the last that fits; outside that range the
  // 1980 default stays.
  if (year < 1980 || year > 2107) return d;
  // Seconds are halved to fit 5 bits: 13:45:30 gives 26624 + 1440 + 15 = 28079. In the date,
  // tm_mon counts from 0 but the field from 1: 2024-03-09 gives 22528 + 96 + 9 = 22633.
  d.time = static_cast<zip_uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  d.date = static_cast<zip_uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  return d;
}

std::string walk_error(const std::string& path, int err) {
  return "WalkDir error: IO error for operation on " + lossy_utf8(path) + ": " + os_error_text(err);
}

// The text belongs to the archive, so it is copied out here and must be fetched before
// zip_discard.
std::string zip_error_text(zip_t* za) { return zip_error_strerror(zip_get_error(za)); }

bool is_ascii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// A whole file read into memory owned by malloc, as libzip frees it.
struct FileBytes {
  void* data = nullptr;
  size_t size = 0;
  ~FileBytes() { std::free(data); }
  void* release() {
    void* d = data;
    data = nullptr;
    return d;
  }
};

// Adds a folder tree to an open archive that it does not own. The first error ends the walk and
// leaves an archive the caller must discard. One time stamp, taken at construction, serves all
// entries.
class ArchiveWriter {
 public:
  ArchiveWriter(zip_t* za, std::string root) : za_(za), root_(std::move(root)), mtime_(dos_time_now_utc()) {}

  Result<void> walk() {
    struct stat st {};
    // stat follows a link, so a project path that is itself a link to a folder is packed; below
    // the root lstat is used.
    if (::stat(root_.c_str(), &st) != 0) return Result<void>::err(walk_error(root_, errno));
    // The root itself has no entry; a root that is not a folder has no contents.
    if (!S_ISDIR(st.st_mode)) return {};
    return walk_dir(root_, "");
  }

 private:
  // `abs` serves the system calls and `rel` the entry names; both keep the raw bytes. The names
  // are all read and the folder closed before a subfolder is entered, so deep nesting does not
  // pile up open descriptors.
  Result<void> walk_dir(const std::string& abs, const std::string& rel) {
    std::vector<std::string> names;
    {
      DIR* d = ::opendir(abs.c_str());
      if (!d) return Result<void>::err(walk_error(abs, errno));
      while (true) {
        // readdir returns null both at the end and on failure. Only errno tells them apart, so it
        // is cleared before each call and saved before closedir.
        errno = 0;
        struct dirent* e = ::readdir(d);
        if (!e) {
          int err = errno;
          ::closedir(d);
          if (err != 0) return Result<void>::err(walk_error(abs, err));
          break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
      }
    }
    for (const auto& name : names) {
      std::string child = (fs::path(abs) / name).string();
      std::string child_rel = rel.empty() ? name : rel + "/" + name;
      struct stat st {};
      // A link is not entered as a folder, so links that form a loop cannot trap the walk. It goes
      // to add_file instead, whose open follows it: a link to a file is stored as that file's
      // contents.
      if (::lstat(child.c_str(), &st) != 0) return Result<void>::err(walk_error(child, errno));
      std::string entry = lossy_utf8(child_rel);
      bool excluded = is_excluded_from_deployment(entry);
      if (S_ISDIR(st.st_mode)) {
        if (!excluded) {
          if (auto r = add_folder(entry); !r.ok()) return r;
        }
        // Excluded folders are still walked; their entries are skipped one by one.
        if (auto r = walk_dir(child, child_rel); !r.ok()) return r;
      } else if (!excluded) {
        if (auto r = add_file(entry, child); !r.ok()) return r;
      }
    }
    return {};
  }

  // ASCII reads the same in either encoding; other names, already passed through lossy_utf8, are
  // declared as UTF-8 instead of being left to a guess.
  zip_flags_t name_flags(const std::string& name) const { return is_ascii(name) ? ZIP_FL_ENC_GUESS : ZIP_FL_ENC_UTF_8; }

  void set_entry(zip_int64_t idx, bool folder) {
    zip_set_file_compression(za_, idx, folder ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    // The high 16 bits hold a Unix mode: rwxr-xr-x for a folder and rw-r--r-- for a file, whatever
    // the mode on disk.
    zip_file_set_external_attributes(za_, idx, 0, ZIP_OPSYS_UNIX, (folder ? 040755u : 0100644u) << 16);
    zip_file_set_dostime(za_, idx, mtime_.time, mtime_.date, 0);
  }

  // Adds `name` holding `bytes` (nullptr: empty); the index or -1.
  zip_int64_t add_entry(const std::string& name, FileBytes* bytes, bool folder) {
    zip_source_t* src = bytes && bytes->size ? zip_source_buffer(za_, bytes->data, bytes->size, 1)
                                             : zip_source_buffer(za_, nullptr, 0, 0);
    if (!src) return -1;
    if (bytes && bytes->size) bytes->release();  // the source owns it now, even when the add fails
    zip_int64_t idx = zip_file_add(za_, name.c_str(), src, name_flags(name));
    if (idx < 0) {
      // libzip takes over the source only when the add succeeds. A name already in the archive
      // makes it fail, since no overwrite flag is given.
      zip_source_free(src);
      return -1;
    }
    set_entry(idx, folder);
    return idx;
  }

  Result<void> add_folder(const std::string& name) {
    std::string dir = name;
    if (dir.back() != '/' && dir.back() != '\\') dir += '/';
    if (add_entry(dir, nullptr, true) < 0) return Result<void>::err("Zip directory error: " + zip_error_text(za_));
    return {};
  }

  Result<void> add_file(const std::string& name, const std::string& path) {
    // O_NONBLOCK: a FIFO in the project must not hang the command.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
      int err = errno;
      return started_empty(name, "File open error: " + os_error_text(err));
    }
    FileBytes bytes;
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > kMaxEntrySize)
      return too_large();
    // The spare byte lets end of file show without growing: for 1000 bytes the first read can fill
    // 1000 of 1001 and the next returns 0. Other inputs start at 65536 and double.
    size_t cap = S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 65536;
    bytes.data = std::malloc(cap);
    if (!bytes.data) return started_empty(name, "File read error: " + os_error_text(ENOMEM));
    while (true) {
      if (bytes.size == cap) {
        // Reached when a file grew after fstat or had no known size. A full buffer above the limit
        // proves the content too large: doubling from 65536 arrives at 4294967296, one more than
        // kMaxEntrySize.
        if (cap > kMaxEntrySize) return too_large();
        void* grown = std::realloc(bytes.data, cap * 2);
        if (!grown) return started_empty(name, "File read error: " + os_error_text(ENOMEM));
        bytes.data = grown;
        cap *= 2;
      }
      ssize_t got = ::read(fd.get(), static_cast<char*>(bytes.data) + bytes.size, cap - bytes.size);
      if (got == 0) break;
      if (got < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) break;  // a FIFO with no writer has nothing to give
        int err = errno;
        return started_empty(name, "File read error: " + os_error_text(err));
      }
      bytes.size += static_cast<size_t>(got);
    }
    if (bytes.size > kMaxEntrySize) return too_large();
    if (add_entry(name, &bytes, false) < 0) return Result<void>::err("Zip start_file error: " + zip_error_text(za_));
    return {};
  }

  // The entry was begun before its file failed: it stays in the archive, empty.
  Result<void> started_empty(const std::string& name, std::string error) {
    // Both ways out are errors, so the walk stops and prepare_deployment_package discards the
    // archive. If even the empty entry cannot be added, that error replaces the file's own.
    if (add_entry(name, nullptr, false) < 0) return Result<void>::err("Zip start_file error: " + zip_error_text(za_));
    return Result<void>::err(std::move(error));
  }

  static Result<void> too_large() {
    return Result<void>::err(
        "Zip write error: entry of 4 GiB or more needs the ZIP64 form, which this archive does not use");
  }

  zip_t* za_;
  std::string root_;
  DosTime mtime_;
};

// The smallest valid archive: an end-of-central-directory record alone.
const char kEmptyArchive[22] = {'P', 'K', 5, 6};

// Closes the archive held in `src` and writes its bytes to `out`.
Result<void> finish(zip_t* za, zip_source_t* src, AtomicFile& out) {
  // Counted first, since a successful zip_close frees `za`. That call also does the compressing
  // and writes into `src`; when it fails, `za` is still ours to discard.
  zip_int64_t entries = zip_get_num_entries(za, 0);
  if (zip_close(za) != 0) {
    std::string err = zip_error_text(za);
    zip_discard(za);
    return Result<void>::err("Zip finish error: " + err);
  }
  // libzip writes nothing for an archive without entries, so the 22 bytes of an empty one are
  // supplied here.
  if (entries <= 0) {
    if (auto w = out.write(std::string_view(kEmptyArchive, sizeof kEmptyArchive)); !w.ok())
      return Result<void>::err("Zip finish error: " + w.error());
    return {};
  }
  if (zip_source_open(src) != 0)
    return Result<void>::err(std::string("Zip finish error: ") + zip_error_strerror(zip_source_error(src)));
  char buf[65536];
  Result<void> result;
  while (true) {
    zip_int64_t n = zip_source_read(src, buf, sizeof buf);
    if (n < 0) {
      result = Result<void>::err(std::string("Zip finish error: ") + zip_error_strerror(zip_source_error(src)));
      break;
    }
    if (n == 0) break;
    if (auto w = out.write(std::string_view(buf, static_cast<size_t>(n))); !w.ok()) {
      result = Result<void>::err("Zip finish error: " + w.error());
      break;
    }
  }
  zip_source_close(src);
  return result;
}

constexpr const char* kArchivePrefix = "zandor_deploy_";
constexpr const char* kArchiveSuffix = ".zip";

bool ends_with(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// "zandor_deploy_" and a lower-case hyphenated UUID, ".zip".
bool is_archive_name(const std::string& name) {
  const size_t prefix = std::strlen(kArchivePrefix);
  // The length, 14 + 36 + 4 = 54, is tested first, which keeps the indexes below in range.
  if (name.size() != prefix + 36 + std::strlen(kArchiveSuffix) || name.rfind(kArchivePrefix, 0) != 0 ||
      !ends_with(name, kArchiveSuffix))
    return false;
  for (size_t i = 0; i < 36; ++i) {
    char c = name[prefix + i];
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// An archive, or the temporary file one was being written to.
bool is_archive_or_part(const std::string& name) {
  if (is_archive_name(name)) return true;
  auto target = temp_file_target(name);
  return target && is_archive_name(*target);
}

// Archives handed to the page by file name, each kept open and locked until
// it is removed or the program ends, so a sweep at another start passes
// them by.
Locked<std::map<std::string, UniqueFd>>& held_archives() {
  static Locked<std::map<std::string, UniqueFd>> held;
  return held;
}

}  // namespace

const std::vector<std::string>& deployment_exclusions() {
  static const std::vector<std::string> list{
      "node_modules",      "dist", ".next", "src/widgets/node_modules", "src/widgets/out",
      "src/widgets/.next", ".git", ".env"};
  return list;
}

// Matches from the start of the relative path and only up to a whole name: "dist/app.js" is
// excluded, "distance" and "web/dist" are not.
bool is_excluded_from_deployment(const std::string& entry_name) {
  for (const auto& x : deployment_exclusions()) {
    if (entry_name == x) return true;
    if (entry_name.size() > x.size() && entry_name.compare(0, x.size(), x) == 0 && entry_name[x.size()] == '/')
      return true;
  }
  return false;
}

std::string deployment_temp_dir() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}

Result<std::string> prepare_deployment_package(const std::string& project_path) {
  struct stat st {};
  if (::stat(project_path.c_str(), &st) != 0) return Err("Project path does not exist");

  std::string archive = (fs::path(deployment_temp_dir()) / (kArchivePrefix + new_uuid_v4() + kArchiveSuffix)).string();
  // Only we may read it (it can hold the project's secrets). It is written
  // under a temporary name and takes its own only when whole, so a failed or
  // killed run never leaves an archive that looks complete.
  auto file = AtomicFile::create(archive, 0600);
  if (!file.ok()) return Err("Failed to create zip file: " + file.error());

  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &ze);
  zip_t* za = src ? zip_open_from_source(src, ZIP_TRUNCATE, &ze) : nullptr;
  if (!za) {
    std::string err = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    if (src) zip_source_free(src);
    return Err("Failed to create zip file: " + err);
  }
  zip_error_fini(&ze);
  // Closing or discarding the archive gives up one reference to the source; this second one is
  // ours, and each path below frees it.
  zip_source_keep(src);  // read back after zip_close

  ArchiveWriter writer(za, project_path);
  Result<void> walked = writer.walk();
  if (!walked.ok()) {
    zip_discard(za);
    zip_source_free(src);
    return Err(walked.error());
  }
  Result<void> finished = finish(za, src, file.value());
  zip_source_free(src);
  if (!finished.ok()) return Err(finished.error());
  auto done = file.value().commit_and_hold();
  if (!done.ok()) return Err("Zip finish error: " + done.error());
  held_archives().lock()->insert_or_assign(fs::path(archive).filename().string(), std::move(done.value()));
  return lossy_utf8(archive);
}

Result<void> remove_deployment_package(const std::string& archive_path) {
  fs::path given(archive_path);
  std::error_code ec;
  fs::path folder = fs::canonical(deployment_temp_dir(), ec);
  // Both folders are resolved before they are compared, so a temporary folder reached through a
  // link matches under either spelling. This call would clear an earlier error in `ec`, so it runs
  // only when the first one succeeded.
  fs::path parent = ec ? fs::path() : fs::weakly_canonical(given.parent_path(), ec);
  if (ec || !given.is_absolute() || parent != folder || !is_archive_name(given.filename().string()))
    return Err("Not a deployment archive: " + lossy_utf8(archive_path));
  std::string path = (folder / given.filename()).string();
  struct stat st {};
  // lstat looks at the name itself, so a link is refused below instead of being followed.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return Err("Failed to remove deployment archive: " + os_error_text(errno));
  }
  if (!S_ISREG(st.st_mode)) return Err("Not a deployment archive: " + lossy_utf8(archive_path));
  // A file that vanished since the lstat counts as removed, like ENOENT above.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return Err("Failed to remove deployment archive: " + os_error_text(errno));
  // Let go only once the file is gone; until then the hold makes a sweep by another program pass
  // it by.
  held_archives().lock()->erase(given.filename().string());
  return {};
}

int remove_abandoned_deployment_archives() {
  return remove_abandoned_files(deployment_temp_dir(),
                                [](std::string_view name) { return is_archive_or_part(std::string(name)); });
}

}  // namespace quillory::project
