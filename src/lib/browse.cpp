/*
 * Lists folders for the page and judges whether a folder is a project, with direct file system
 * calls and no state kept between them. browse_directory expands the home shorthand, checks the
 * result, then reads, sorts and converts the entries; validate_project takes its path as given,
 * without "~" expansion. Paths stay raw bytes for system calls and become valid UTF-8 only for the
 * answer.
 */
#include "lib/browse.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "common/os_error.h"
#include "common/project_folder.h"
#include "common/text_file.h"
#include "lib/home_dir.h"

namespace quillory::lib {

namespace {

constexpr const char* kNoHome = "Could not find home directory";

// "Exists" and "is a folder" follow symbolic links, so a dangling link is neither.
// A NUL would cut the path short and name another file, so such a path exists nowhere.
bool exists(const std::string& p) {
  struct stat st;
  return p.find('\0') == std::string::npos && ::stat(p.c_str(), &st) == 0;
}

bool is_dir(const std::string& p) {
  struct stat st;
  return p.find('\0') == std::string::npos && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "", "~" and "~/rest" are home-relative; "~user" and everything else stay as given.
Result<std::string> resolve(const std::string& arg) {
  bool tilde = arg.empty() || arg == "~" || arg.rfind("~/", 0) == 0;
  if (!tilde) return arg;
  auto home = home_dir();
  if (!home) return Err(kNoHome);
  // Only "" and "~" are this short here; "~/src" loses two characters and "src" is joined to the
  // home folder.
  if (arg.size() < 2) return *home;
  return join_path(*home, arg.substr(2));
}

struct Entry {
  std::string name;  // as text
  std::string path;
  bool is_dir;
  bool is_project;
  // Lower-case form of name, computed once per entry instead of in each comparison.
  std::string sort_key;
};

// Lets unique_ptr close the directory stream whichever way the function returns.
struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

std::string unicode_lower(const std::string& text) {
  std::string valid = lossy_utf8(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(valid);
  // The root locale keeps the order independent of the user's language; Turkish rules would turn
  // "I" into a dotless i.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// Works on the text alone: links are not followed and ".." counts as an ordinary name. "/a/b/./"
// is trimmed to "/a/b" and gives "/a".
std::optional<std::string> lexical_parent(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::string s = path;
  // Trailing "/" and "/." add no component.
  while (s.size() > 1) {
    if (s.back() == '/')
      s.pop_back();
    else if (s.size() >= 2 && s.compare(s.size() - 2, 2, "/.") == 0)
      s.resize(s.size() - 2);
    else
      break;
  }
  // The loop cuts "/." down to nothing, so an empty string means the root here too.
  if (s.empty() || s.find_first_not_of('/') == std::string::npos) return std::nullopt;  // the root
  size_t slash = s.rfind('/');
  if (slash == std::string::npos) return std::string();  // a lone relative name: its parent is ""
  std::string parent = s.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  // For "/home" the only slash is at position 0, which leaves an empty prefix that stands for the
  // root.
  if (parent.empty()) parent = "/";
  return parent;
}

Result<std::string> get_home_dir() {
  auto home = home_dir();
  if (!home) return Err(kNoHome);
  return lossy_utf8(*home);
}

Result<ojson> browse_directory(const std::string& path) {
  auto resolved = resolve(path);
  if (!resolved.ok()) return Err(resolved.error());
  const std::string& dir = resolved.value();
  // Errors quote the path as the caller sent it, not the expanded one.
  if (!exists(dir)) return Err("Directory does not exist: " + path);
  if (!is_dir(dir)) return Err("Path is not a directory: " + path);
  std::optional<std::string> parent = lexical_parent(dir);

  std::unique_ptr<DIR, DirCloser> d(::opendir(dir.c_str()));
  if (!d) return Err("Failed to read directory: " + os_error_text(errno));
  std::vector<Entry> entries;
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(d.get());
    if (!e) break;  // the end, or an entry that cannot be read: what we have is listed
    // Copied because the next readdir may overwrite the entry.
    std::string raw = e->d_name;
    if (raw.empty() || raw[0] == '.' || raw == "node_modules" || raw == "dist") continue;
    std::string full = join_path(dir, raw);
    bool folder = is_dir(full);
    // The checks use the raw path, since the lossy text could name another file when the bytes are
    // not valid UTF-8.
    Entry entry{lossy_utf8(raw), lossy_utf8(full), folder, folder && is_ferrowyn_project(full), {}};
    entry.sort_key = unicode_lower(entry.name);
    entries.push_back(std::move(entry));
  }
  // Projects come first, then other folders, then files. The sort is stable, so "A" and "a", whose
  // keys are equal, keep the order readdir gave.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.is_project != b.is_project) return a.is_project;
    if (a.is_dir != b.is_dir) return a.is_dir;
    return a.sort_key < b.sort_key;  // byte order; a prefix sorts first
  });

  ojson contents = ojson::array();
  for (const auto& e : entries) {
    ojson item;
    item["name"] = e.name;
    item["path"] = e.path;
    item["is_dir"] = e.is_dir;
    item["is_zandor_project"] = e.is_project;
    contents.push_back(std::move(item));
  }
  ojson out;
  out["current_path"] = lossy_utf8(dir);
  out["parent_path"] = parent ? ojson(lossy_utf8(*parent)) : ojson(nullptr);
  out["contents"] = std::move(contents);
  return out;
}

ojson validate_project(const std::string& path) {
  ojson out;
  if (!exists(path)) {
    out["is_valid"] = false;
    out["has_widgets"] = false;
    out["project_name"] = nullptr;
    return out;
  }
  std::string package_json = join_path(path, "package.json");
  // All three conditions are needed for a valid project, but the name below is read whatever the
  // verdict.
  bool valid = exists(package_json) && exists(join_path(path, "src/index.ts")) && is_ferrowyn_project(path);
  ojson name = nullptr;
  if (exists(package_json)) {
    auto text = read_text_file(package_json);
    if (text.ok()) {
      // With exceptions turned off, bad JSON gives a discarded value, which is not an object, so
      // the name stays null.
      json doc = json::parse(text.value(), nullptr, false);
      if (doc.is_object()) {
        auto it = doc.find("name");
        if (it != doc.end() && it->is_string()) name = it->get<std::string>();
      }
    }
  }
  out["is_valid"] = valid;
  out["has_widgets"] = is_dir(join_path(path, "src/widgets"));
  out["project_name"] = std::move(name);
  return out;
}

}  // namespace quillory::lib
