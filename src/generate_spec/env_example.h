// The text of a generated project's ".env.example". Pure, any thread.
#pragma once

#include <string>
#include <vector>

#include "generate_spec/spec_records.h"

namespace quillory::generate_spec {

// Group name of an API: its first tag (even an empty one), else "api".
std::string group_name(const ParsedApi& api);

// The selected APIs grouped by first tag, groups in the order they first
// appear while walking the collections; an API listed in two collections is
// listed twice.
struct ApiGroup {
  std::string name;
  std::vector<const ParsedApi*> apis;
};
std::vector<ApiGroup> group_selected_apis(const GenerationConfig& config);

std::string generate_env_example(const GenerationConfig& config);

}  // namespace quillory::generate_spec
