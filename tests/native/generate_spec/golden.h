// Golden files of the generated texts under tests/fixtures/generate_spec/.
// QUILLORY_UPDATE_GOLDEN=1 rewrites them from the current output (review the diff).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quillory::generate_spec::testing {

// Compares generated text with golden files kept in the source tree. expect_golden finds the file
// through golden_path, then either writes the text there and returns without comparing, or reads
// the file back with read_all and expects equal bytes.
inline std::string golden_path(const std::string& name) {
  return std::string(QUILLORY_SOURCE_DIR) + "/tests/fixtures/generate_spec/" + name;
}

inline std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void expect_golden(const std::string& name, const std::string& text) {
  std::string path = golden_path(name);
  if (const char* u = std::getenv("QUILLORY_UPDATE_GOLDEN"); u && std::string(u) == "1") {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return;
  }
  // read_all gives an empty string for a file it cannot open, so without this check an empty text
  // would match an absent golden file.
  ASSERT_TRUE(std::filesystem::exists(path)) << "missing golden file " << path;
  EXPECT_EQ(text, read_all(path)) << "differs from " << path;
}

}  // namespace quillory::generate_spec::testing
