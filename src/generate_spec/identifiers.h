// Names the generator derives from an API description: module, class, tool,
// method and variable names. Unicode-aware (ICU); pure, any thread.
#pragma once

#include <string>
#include <string_view>

#include "generate_spec/spec_records.h"

namespace quillory::generate_spec {

// Full Unicode case mapping of a whole text (one character may become several).
std::string lower_text(std::string_view text);
std::string upper_text(std::string_view text);

std::string to_snake_case(std::string_view text);        // never empty ("tool")
std::string to_pascal_case(std::string_view text);       // never empty ("Api")
std::string sanitize_identifier(std::string_view text);  // empty only for an empty text

// Names of one generated module, from its group name ("Pet Store").
// The module name never starts or ends with "-" (it is passed to the
// framework's tool as an argument); one with no letters or digits is
// "group-" and a hash of the group name.
std::string module_name(std::string_view group);      // "pet-store"
std::string class_prefix(std::string_view group);     // "PetStore"; "_" in front of a leading digit
std::string resource_scheme(std::string_view group);  // "pet store"
std::string env_prefix(std::string_view group);       // "PET_STORE"; "_" in front of a leading digit

// Eight hex digits of a text's FNV-1a hash: the stable part of fallback names.
std::string short_hash(std::string_view text);

// The MCP tool's name and the TypeScript method that implements it.
std::string tool_name(const ParsedApi& api);
std::string method_name(std::string_view tool);

// A name in plain ASCII: "[A-Za-z0-9_-]" only, as model gateways accept tool
// names. Other letters are transliterated where a plain form exists ("é" ->
// "e", "ß" -> "ss", Cyrillic and others spelled in Latin), spaces become
// "_", anything else is dropped; "tool" when nothing is left. An ASCII name
// comes back unchanged.
std::string ascii_name(std::string_view name);

}  // namespace quillory::generate_spec
