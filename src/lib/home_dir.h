// The user's home folder and path joining as the folder commands use them.
#pragma once

#include <optional>
#include <string>

namespace quillory::lib {

// $HOME when set and not empty, else the user database's entry for our uid.
std::optional<std::string> home_dir();

// `base` joined with `rest`: a rest starting with "/" replaces the base, an
// empty rest leaves the base with a trailing "/".
std::string join_path(const std::string& base, const std::string& rest);

}  // namespace quillory::lib
