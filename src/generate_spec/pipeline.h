// generate_from_spec: a whole Ferrowyn project from an imported API
// description. Runs on the command's own task thread from start to end,
// waiting for each child in turn; reports progress as "cli-output" lines.
#pragma once

#include "common/app_handle.h"
#include "common/json_util.h"
#include "common/result.h"
#include "generate_spec/spec_records.h"
#include "project/node_locator.h"

namespace quillory::generate_spec {

// {success: true, project_path, project_name, error: null}, or the failed
// step's error text. A failure after the base project was made removes the
// project folder when this run created it, and says so (or where it is left)
// in an error line.
Result<ojson> generate_project_from_spec(const AppHandle& handle, const GenerationConfig& config,
                                         const project::NodeEnv& env = project::NodeEnv::current());

// The warning of a failed type check: the compiler's first errors, one line each.
void emit_type_errors(const AppHandle& handle, const std::string& output);

}  // namespace quillory::generate_spec
