// Registers the generated modules in a project's "src/app.module.ts" by
// plain text edits (the file is not parsed). Runs on the generation's thread.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace quillory::generate_spec {

struct ModuleRecord {
  std::string module_name;   // folder and file stem: "pet-store"
  std::string class_prefix;  // "PetStore" (class PetStoreModule)
};

// The edits on the file's text: the example module out, one import line per
// module, the module classes into the first "imports: [" list.
std::string updated_app_module_text(std::string text, const std::vector<ModuleRecord>& modules);

// Reads, edits and writes back project_folder/src/app.module.ts.
Result<void> update_app_module(const std::string& project_folder, const std::vector<ModuleRecord>& modules);

}  // namespace quillory::generate_spec
