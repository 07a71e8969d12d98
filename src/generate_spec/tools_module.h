// The tools file of one generated module: a request function and one MCP
// tool method per API of the group. Pure text, no failure path; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generate_spec/grouping.h"
#include "generate_spec/spec_records.h"

namespace quillory::generate_spec {

// The tools file of a module as the pipeline writes it: the group's class
// prefix and tool names (distinct across the project).
std::string generate_tools_module(const ApiGroup& group, const GenerationConfig& config);

// The same for a bare list: class prefix and tool names derived from the
// group name and the APIs alone.
std::string generate_tools_module(std::string_view group, const std::vector<const ParsedApi*>& apis,
                                  const GenerationConfig& config);

// Where the API takes its key: the header, query parameter or cookie a key
// scheme names.
struct KeyPlace {
  std::string name;
  std::string in;
  bool operator==(const KeyPlace&) const = default;
};

// The input fields of one tool: the parameters merged by name and place (a
// later entry, the operation's own, wins over the path item's), a path field
// for every "{placeholder}" the parameters do not declare, and each given a
// field name that is unique within the tool ("body" stays for the body).
// A parameter the request function sets itself is no field: the
// Authorization header, and the key's own place when the tool sends a key.
struct ToolField {
  ApiParameter param;
  std::string field;
};
std::vector<ToolField> tool_fields(const ParsedApi& api, const std::optional<KeyPlace>& key = std::nullopt);

// Whether the tool sends the API's request body (never on GET or HEAD).
bool sends_body(const ParsedApi& api);

// Pieces of one tool, exposed for the tests.
std::string input_schema_text(const ParsedApi& api, const std::string& source = "openapi",
                              const std::optional<KeyPlace>& key = std::nullopt);
std::string path_template_text(const ParsedApi& api, const std::optional<KeyPlace>& key = std::nullopt);

}  // namespace quillory::generate_spec
