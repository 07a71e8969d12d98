/*
 * Pins down how .env text becomes a map of keys and values, for single lines, whole texts and
 * files on disk. A line that does not parse is skipped, and a file that cannot be read gives an
 * empty map rather than an error.
 */
#include "mcp/env_file.h"

#include <gtest/gtest.h>

#include "mcp_test_util.h"

namespace quillory::mcp {
namespace {

TEST(EnvFile, LineTable) {
  struct Case {
    const char* line;
    const char* key;  // nullptr: the line is skipped
    const char* value;
  };
  // A value ends at " #" even inside quotes, and the quotes left at its ends are then dropped: "a
  // #b" is cut to "a and becomes a. A # right after the equals sign belongs to the value.
  const Case cases[] = {
      {"A=1", "A", "1"},
      {"A = 1", "A", "1"},
      {"  A=1  ", "A", "1"},
      {"A=1=2", "A", "1=2"},
      {"KEY=", "KEY", ""},
      {"KEY=#b", "KEY", "#b"},
      {"KEY=a #b", "KEY", "a"},
      {"KEY=\"a #b\"", "KEY", "a"},
      {"KEY=\"quoted\"", "KEY", "quoted"},
      {"KEY='single'", "KEY", "single"},
      {"KEY=' \"x\" '", "KEY", " \"x\" "},
      {"KEY=\"'mixed'\"", "KEY", "mixed"},
      {"KEY=\"\"\"x\"\"", "KEY", "x"},
      {"K\tEY=1", "K\tEY", "1"},
      {"KEY=1\r", "KEY", "1"},
      {"# comment", nullptr, nullptr},
      {"   # indented comment", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"no equals sign", nullptr, nullptr},
      {"A B=1", nullptr, nullptr},
      {"=1", nullptr, nullptr},
      {"export A=1", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    EnvMap m = parse_env_text(c.line);
    if (!c.key) {
      EXPECT_TRUE(m.empty()) << c.line;
      continue;
    }
    // Must stop the test on an empty map, because begin() is dereferenced next.
    ASSERT_EQ(m.size(), 1u) << c.line;
    EXPECT_EQ(m.begin()->first, c.key) << c.line;
    EXPECT_EQ(m.begin()->second, c.value) << c.line;
  }
}

TEST(EnvFile, LaterKeyReplacesEarlierAndCrlfLinesRead) {
  // A ends as 3 because the later line wins, and C is read although no line break follows it.
  EnvMap m = parse_env_text("A=1\r\nB=2\r\nA=3\n\n#x=1\nC=4");
  EXPECT_EQ(m, (EnvMap{{"A", "3"}, {"B", "2"}, {"C", "4"}}));
}

TEST(EnvFile, ReadsFolderFileAndFailsSoftly) {
  test::TempDir dir;
  EXPECT_TRUE(read_env_file(dir.path()).empty());  // missing file
  dir.write(".env", "TOKEN=abc\nPORT=3000\n");
  EXPECT_EQ(read_env_file(dir.path()), (EnvMap{{"PORT", "3000"}, {"TOKEN", "abc"}}));
  dir.write(".env", "GOOD=1\nBAD=\xff\xfe\n");
  EXPECT_TRUE(read_env_file(dir.path()).empty());  // not UTF-8: nothing at all
  test::TempDir dir2;
  dir2.mkdir(".env");  // a folder where the file should be
  EXPECT_TRUE(read_env_file(dir2.path()).empty());
  EXPECT_TRUE(read_env_file(dir.path() / "missing-folder").empty());
}

}  // namespace
}  // namespace quillory::mcp
