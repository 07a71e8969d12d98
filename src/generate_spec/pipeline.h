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
// step's error text. The project is built in a staging folder beside its
// place and renamed into it when whole: a failed run leaves no project
// folder, and one that had got past the base project says so in an error
// line. A place that holds anything already is refused before any run.
Result<ojson> generate_project_from_spec(const AppHandle& handle, const GenerationConfig& config,
                                         const project::NodeEnv& env = project::NodeEnv::current());

// The warning of a failed type check: the compiler's first errors, one line each.
void emit_type_errors(const AppHandle& handle, const std::string& output);

}  // namespace quillory::generate_spec
