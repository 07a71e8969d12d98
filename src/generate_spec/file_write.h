// Whole-file writes for the generated project, with the OS error texts the
// page sees. Any thread.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace quillory::generate_spec {

// Creates or truncates `path` (0666 less the umask) and writes all of `text`;
// errors read "{description} (os error {n})".
Result<void> write_whole_file(const std::string& path, std::string_view text);

}  // namespace quillory::generate_spec
