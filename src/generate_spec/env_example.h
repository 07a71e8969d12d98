// The text of a generated project's ".env.example". Pure, any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "generate_spec/grouping.h"
#include "generate_spec/spec_records.h"

namespace quillory::generate_spec {

std::string generate_env_example(const GenerationConfig& config);

// Whether a base URL can be requested as it stands (absolute http or https).
bool is_absolute_http_url(std::string_view url);

}  // namespace quillory::generate_spec
