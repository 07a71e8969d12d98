// The deployment archive: a project folder packed into a fresh zip file in
// the temporary folder, without installed packages, build output,
// version-control data and the local .env file.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace quillory::project {

// Relative paths left out with everything below them, tested in this order.
const std::vector<std::string>& deployment_exclusions();

// True when `entry_name` is an excluded path or lies below one.
bool is_excluded_from_deployment(const std::string& entry_name);

// $TMPDIR when set and not empty, else "/tmp".
std::string deployment_temp_dir();

// Writes the archive (mode 0600, never over an existing file) and answers
// its path. A failure after the file exists leaves a valid archive of the
// entries written so far.
Result<std::string> prepare_deployment_package(const std::string& project_path);

}  // namespace quillory::project
