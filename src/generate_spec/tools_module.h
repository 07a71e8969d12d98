// The tools file of one generated module: a request function and one MCP
// tool method per API of the group. Pure text, no failure path; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "generate_spec/spec_records.h"

namespace quillory::generate_spec {

std::string generate_tools_module(std::string_view group, const std::vector<const ParsedApi*>& apis,
                                  const GenerationConfig& config);

// Pieces of one tool, exposed for the tests.
std::string input_schema_text(const ParsedApi& api);
std::string path_template_text(const ParsedApi& api);

}  // namespace quillory::generate_spec
