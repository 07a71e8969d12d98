/*
 * Checks that load_project_env and scrape_env_vars turn a project's .env file into the same JSON
 * object, and return an empty one when there is no file to read.
 */
#include "project/project_env.h"

#include <gtest/gtest.h>

#include "project/project_test_util.h"

namespace quillory::project {
namespace {

using namespace testing;

TEST(ProjectEnv, ReadsTheEnvFile) {
  TempDir t;
  write_file(t / ".env",
             "A=1\nA=2\n# comment\nQUOTED=\"secret value\" # note\nSINGLE='x'\nBAD NAME=1\n=value\nFLAG=true\n"
             "  SPACED = padded  \nno-equals\n");
  // The later A wins, the note after the closing quote is dropped, and lines with a space in the
  // name, no name or no equals sign are skipped. Keys come out sorted, not in file order.
  const char* expected = R"({"A":"2","FLAG":"true","QUOTED":"secret value","SINGLE":"x","SPACED":"padded"})";
  EXPECT_EQ(dump_safe(load_project_env(t.str())), expected);
  EXPECT_EQ(dump_safe(scrape_env_vars(t.str())), expected);
}

TEST(ProjectEnv, NothingToReadGivesAnEmptyObject) {
  TempDir t;
  for (const std::string& p : {t.str(), t / "missing"}) {
    EXPECT_EQ(dump_safe(load_project_env(p)), "{}");
    EXPECT_EQ(dump_safe(scrape_env_vars(p)), "{}");
  }
  mkdirs(t / "dir/.env");  // a folder, not a file
  EXPECT_EQ(dump_safe(load_project_env(t / "dir")), "{}");
  EXPECT_EQ(dump_safe(scrape_env_vars(t / "dir")), "{}");
}

}  // namespace
}  // namespace quillory::project
