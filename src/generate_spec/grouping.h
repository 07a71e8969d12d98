// How the selected APIs become modules and tools: one module per group
// (first tag), each operation once, and names that are valid, distinct and
// stable for the same document. Pure, any thread.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "generate_spec/spec_records.h"

namespace quillory::generate_spec {

// Group name of an API: its first tag (even an empty one), else "api".
std::string group_name(const ParsedApi& api);

// One module of the project. Groups whose module names coincide ("Pets" and
// "pets", "a b" and "a-b") are one module, shown under the first name met.
struct ApiGroup {
  std::string name;          // group name as first met
  std::string module;        // folder and file stem, unique in the project
  std::string class_prefix;  // unique in the project, never "App"
  std::string env_prefix;    // of its "{PREFIX}_BASE_URL", unique in the project ("STRASSE", "STRASSE_2")
  std::vector<const ParsedApi*> apis;
  std::vector<std::string> tool_names;  // one per API: at most 64 bytes, unique in the project
};

// The selected APIs grouped by first tag, in the order the groups first appear
// while walking the collections. An operation listed in several collections
// (one per tag) is taken once, in its first tag's group.
std::vector<ApiGroup> group_selected_apis(const GenerationConfig& config);

// Tool names for a list of APIs: tool_name() of each in plain ASCII, cut to
// 64 bytes with a hash of the whole name, then numbered where one is already
// taken.
std::vector<std::string> distinct_tool_names(const std::vector<const ParsedApi*>& apis, std::set<std::string>& taken);

}  // namespace quillory::generate_spec
