#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace quillory {

using json = nlohmann::json;           // built in place: sorted keys
using ojson = nlohmann::ordered_json;  // records: field order kept

// Compact dump that never throws: text from outside may be invalid UTF-8.
std::string dump_safe(const json& j);
std::string dump_safe(const ojson& j);

// Replace invalid UTF-8 sequences with U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

}  // namespace quillory
