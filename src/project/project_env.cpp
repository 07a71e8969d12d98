/*
 * Turns a project's ".env" entries into one flat JSON object; a key that comes twice keeps its
 * last value.
 */
#include "project/project_env.h"

#include <sys/stat.h>

#include "mcp/env_file.h"

namespace quillory::project {

json load_project_env(const std::string& project_path) {
  json out = json::object();
  for (const auto& [k, v] : mcp::read_env_file(project_path)) out[k] = v;
  return out;
}

json scrape_env_vars(const std::string& project_path) {
  // "/p" and "/p/" both give "/p/.env"; an empty path gives "/.env"-free ".env" in the current
  // directory.
  std::string file =
      project_path.empty() || project_path.back() == '/' ? project_path + ".env" : project_path + "/.env";
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return json::object();
  return load_project_env(project_path);
}

}  // namespace quillory::project
