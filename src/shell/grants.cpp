/*
 * Answers permission questions from the page's requests: a call must match the granted sets
 * exactly, a URL must match a prefix or pattern, and a path must resolve into one folder.
 */
#include "shell/grants.h"

#include <cstdlib>
#include <filesystem>
#include <regex>

namespace quillory::shell {

Result<Grants> Grants::from_json(const json& doc) {
  try {
    Grants g;
    for (auto& w : doc.at("windows")) g.windows_.insert(w.get<std::string>());
    for (auto& op : doc.at("grants")) g.ops_.insert(op.get<std::string>());
    return g;
  } catch (const std::exception& e) {
    return Err(std::string("invalid capability grants: ") + e.what());
  }
}

// Windows and operations are separate sets, so each listed window gets every listed operation.
// Empty sets refuse everything.
bool Grants::allows(const std::string& window, bool local_origin, const std::string& op) const {
  return local_origin && windows_.count(window) && ops_.count(op);
}

bool url_in_opener_scope(const std::string& url) {
  for (const char* prefix : {"mailto:", "tel:", "http://", "https://"})
    if (url.rfind(prefix, 0) == 0) return true;
  return false;
}

bool shell_open_allowed(const std::string& url) {
  static const std::regex pattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  return std::regex_search(url, pattern);
}

std::string temp_dir() {
  const char* t = std::getenv("TMPDIR");
  return (t && *t) ? std::string(t) : std::string("/tmp");
}

Result<std::string> fs_scope_check(const std::string& path, const std::string& temp) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path canon_temp = fs::canonical(temp, ec);
  if (ec) return Err("forbidden path: " + path);
  // Resolve links and ".." first, so neither can step out of the folder.
  fs::path canon = fs::weakly_canonical(fs::path(path), ec);
  if (ec || !fs::path(path).is_absolute()) return Err("forbidden path: " + path);
  // With /tmp as the folder, /tmp/a.txt passes, but /tmp/sub/a.txt has the parent /tmp/sub and is
  // refused.
  if (canon.parent_path() != canon_temp) return Err("forbidden path: " + path);
  return canon.string();
}

}  // namespace quillory::shell
