/*
 * Turns a folder on disk into one JSON object holding its files and their text. A recursive walk
 * first gathers paths and stat sizes, failing as soon as depth, file count or total size passes
 * its limit; the list is then sorted and each file is read against a byte budget. An unreadable
 * file or subfolder is left out, while a bad root or a broken limit fails the whole call. The
 * chooser entry point feeds the user's pick to the same reader.
 */
#include "lib/folder_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <memory>
#include <vector>

#include "common/os_error.h"
#include "common/text_file.h"
#include "shell/shell.h"

namespace quillory::lib {

namespace {

// Lets unique_ptr close the handle on every way out of the walk, limit errors included.
struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

struct Found {
  std::string relative;  // under the chosen folder, "/"-joined
  std::string full;
  std::uint64_t size;
};

// Whole multiples print as MB and the rest as exact bytes, so a limit is never rounded: 10485760
// gives "10 MB", 1000000 gives "1000000 bytes".
std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t mb = std::uint64_t{1024} * 1024;
  return bytes % mb == 0 ? std::to_string(bytes / mb) + " MB" : std::to_string(bytes) + " bytes";
}

// Walks `dir` into `out`; sizes come from stat, so the limits hold before anything is read.
Result<void> walk(const std::string& dir, const std::string& relative, int depth, const FolderLimits& limits,
                  std::uint64_t& total, std::vector<Found>& out) {
  // The root is depth 0, so with a limit of 32 a folder 32 levels down is still walked and one at
  // 33 fails. Each level keeps its handle open while it recurses, so this also bounds the open
  // handles.
  if (depth > limits.max_depth)
    return Result<void>::err("Folder is nested more than " + std::to_string(limits.max_depth) + " levels deep");
  std::unique_ptr<DIR, DirCloser> d(::opendir(dir.c_str()));
  if (!d) {
    // An unreadable root fails the call; a deeper folder counts as empty, so its siblings are
    // still walked.
    if (depth == 0) return Result<void>::err("Failed to read directory: " + os_error_text(errno));
    std::cerr << "[Skills] Failed to read folder " << lossy_utf8(dir) << ": " << os_error_text(errno) << std::endl;
    return {};
  }
  for (;;) {
    dirent* e = ::readdir(d.get());
    if (!e) break;
    std::string name = e->d_name;
    // Following "." would walk the same folder again until the depth limit failed it.
    if (name == "." || name == "..") continue;
    std::string full = dir + "/" + name;
    std::string rel = relative.empty() ? name : relative + "/" + name;
    struct stat link;
    // lstat looks at the entry itself, so a link to a folder is not taken for a folder here; the
    // stat below then sees a directory and skips it.
    if (::lstat(full.c_str(), &link) != 0) continue;
    if (S_ISDIR(link.st_mode)) {
      auto inner = walk(full, rel, depth + 1, limits, total, out);
      // Below the root only a broken limit is an error, so it ends the whole walk. `total` and
      // `out` are shared by all levels, which makes the limits apply to the tree, not to one
      // folder.
      if (!inner.ok()) return inner;
      continue;
    }
    // A link is followed to a file only: a linked folder could lead round in a loop.
    struct stat st;
    if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Tested before the push: with a limit of 1000 the 1000th file is taken and the 1001st fails.
    if (out.size() + 1 > limits.max_files)
      return Result<void>::err("Folder has more than " + std::to_string(limits.max_files) + " files");
    total += static_cast<std::uint64_t>(st.st_size);
    if (total > limits.max_bytes)
      return Result<void>::err("Folder's files hold more than " + size_text(limits.max_bytes));
    out.push_back({rel, full, static_cast<std::uint64_t>(st.st_size)});
  }
  return {};
}

// Trailing slashes go first, so "/a/skills//" gives "skills"; "/" alone gives an empty name.
std::string base_name(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Result<ojson> read_folder_files(const std::string& folder, const FolderLimits& limits) {
  // c_str() ends at the first NUL, so stat would otherwise test a shorter path than the one given.
  if (folder.find('\0') != std::string::npos) return Err("Directory does not exist: " + lossy_utf8(folder));
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return Err("Directory does not exist: " + lossy_utf8(folder));
  if (!S_ISDIR(st.st_mode)) return Err("Path is not a directory: " + lossy_utf8(folder));

  std::vector<Found> found;
  std::uint64_t total = 0;
  auto walked = walk(folder, "", 0, limits, total, found);
  if (!walked.ok()) return Err(walked.error());
  // readdir promises no order. Comparing whole relative paths puts "a-b" before "a/b", since '-'
  // is a lower byte than '/'.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.relative < b.relative; });

  std::string name = lossy_utf8(base_name(folder));
  // Shrinks by the bytes really read, not by the sizes from the walk. The subtraction below relies
  // on the read failing when a file exceeds what is left.
  std::uint64_t budget = limits.max_bytes;
  ojson files = ojson::array();
  for (const auto& f : found) {
    // A file that grew past its size since the walk fails rather than overruns.
    auto bytes = read_file_bytes(f.full, budget);
    if (!bytes.ok()) {
      std::cerr << "[Skills] Failed to read file " << lossy_utf8(f.full) << ": " << bytes.error() << std::endl;
      continue;
    }
    budget -= bytes.value().size();
    const std::string& text = bytes.value();
    // NUL is itself valid UTF-8, so it needs its own test.
    bool is_text = text.find('\0') == std::string::npos && is_valid_utf8(text);
    ojson file;
    file["path"] = name + "/" + lossy_utf8(f.relative);
    file["size"] = text.size();
    file["content"] = is_text ? ojson(text) : ojson(nullptr);
    files.push_back(std::move(file));
  }
  ojson out;
  out["name"] = name;
  out["files"] = std::move(files);
  return out;
}

// Cancelling is a success holding JSON null, not an error, so callers test for null before they
// look for "files".
Result<ojson> choose_skill_folder() {
  auto chosen = shell::choose_folder("Choose a Skill Folder");
  if (!chosen.ok()) return Err(chosen.error());
  if (!chosen.value()) return ojson(nullptr);
  return read_folder_files(*chosen.value());
}

}  // namespace quillory::lib
