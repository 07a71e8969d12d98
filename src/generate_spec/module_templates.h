// The three fixed files of a generated module besides its tools: the module
// that ties it together, one information resource and one help prompt.
// Pure, any thread.
#pragma once

#include <string>
#include <string_view>

namespace quillory::generate_spec {

// `class_prefix` and `module` are derived names (letters, digits, "-", "_");
// `group` and `scheme` are outside text and get escaped here.
std::string module_file_text(std::string_view class_prefix, std::string_view module, std::string_view group);
std::string resources_file_text(std::string_view group, std::string_view class_prefix, std::string_view scheme);
std::string prompts_file_text(std::string_view group, std::string_view class_prefix, std::string_view module);

}  // namespace quillory::generate_spec
