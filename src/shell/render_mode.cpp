/*
 * Decides from an environment value and the device folder whether GL is software only; whatever
 * cannot be confirmed as usable counts as software.
 */
#include "shell/render_mode.h"

#include <dirent.h>
#include <unistd.h>

#include <cstring>

namespace quillory::shell {

bool software_gl_only(const std::string& dri_dir, const char* always_software) {
  if (always_software && *always_software && std::strcmp(always_software, "0") != 0) return true;
  DIR* dir = ::opendir(dri_dir.c_str());
  if (!dir) return true;
  bool usable = false;
  while (dirent* e = ::readdir(dir)) {
    if (std::strncmp(e->d_name, "renderD", 7) != 0) continue;
    std::string node = dri_dir + "/" + e->d_name;
    // A node this user cannot both read and write does not count, so the search goes on to the
    // next.
    if (::access(node.c_str(), R_OK | W_OK) == 0) {
      usable = true;
      break;
    }
  }
  ::closedir(dir);
  return !usable;
}

}  // namespace quillory::shell
