// Whole-file reads with the error texts the page sees.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"

namespace quillory {

// The file's bytes; errors are "{description} (os error {n})" (a folder gives
// "Is a directory (os error 21)").
Result<std::string> read_file_bytes(const std::string& path);

// The same for a file read from outside: at most `max_bytes`, else "file holds more than {n} bytes".
Result<std::string> read_file_bytes(const std::string& path, std::uint64_t max_bytes);

// The same, refusing bytes that are not UTF-8 with "stream did not contain valid UTF-8".
Result<std::string> read_text_file(const std::string& path);

}  // namespace quillory
