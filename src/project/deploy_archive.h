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

// Writes the archive (mode 0600) under a temporary name, renames it to
// "zandor_deploy_{uuid}.zip" when it is whole and answers that path. A
// failure leaves no file behind. The archive is held (open and locked) until
// remove_deployment_package or the end of the program. Blocks for the whole
// packing: a task thread.
Result<std::string> prepare_deployment_package(const std::string& project_path);

// Removes an archive once the page has read it for its upload. Only a
// "zandor_deploy_{uuid}.zip" file directly in the temporary folder is
// removed; one already gone is fine.
Result<void> remove_deployment_package(const std::string& archive_path);

// Removes the archives and part-written archives of this user's in the
// temporary folder that no running program holds: what a killed run left
// before its upload's clean-up. Answers how many went.
int remove_abandoned_deployment_archives();

}  // namespace quillory::project
