// A project's ".env" variables for the page: for starting its server and for
// a deployment's environment. Never fail: what cannot be read is left out.
#pragma once

#include <string>

#include "common/json_util.h"

namespace quillory::project {

json load_project_env(const std::string& project_path);
// Empty without reading anything when the folder has no ".env".
json scrape_env_vars(const std::string& project_path);

}  // namespace quillory::project
