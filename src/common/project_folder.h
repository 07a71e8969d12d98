// The project-folder test shared by directory browsing, project validation
// and project verification.
#pragma once

#include <string>

namespace quillory {

// True when `folder`/package.json reads as UTF-8 text holding "ferrowyn" or
// "@ferrowyn/core" in double or single quotes anywhere (the JSON is not
// parsed, so a dependency key counts too). Every failure gives false.
bool is_ferrowyn_project(const std::string& folder);

}  // namespace quillory
