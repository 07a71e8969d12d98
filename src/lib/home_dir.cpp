/*
 * Finds the user's home folder and joins paths as plain text, without checking that the results
 * exist.
 */
#include "lib/home_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace quillory::lib {

std::optional<std::string> home_dir() {
  const char* env = std::getenv("HOME");
  if (env && *env) return std::string(env);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it has no figure to give, hence the fallback size.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // A uid without an entry gives 0 with `found` null. The strings point into `buf`, so the result
  // is copied out.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir && *found->pw_dir)
    return std::string(found->pw_dir);
  return std::nullopt;
}

// "/a" and "b" give "/a/b", as do "/a/" and "b".
std::string join_path(const std::string& base, const std::string& rest) {
  if (!rest.empty() && rest.front() == '/') return rest;
  if (base.empty()) return rest;
  if (base.back() == '/') return base + rest;
  return base + "/" + rest;
}

}  // namespace quillory::lib
