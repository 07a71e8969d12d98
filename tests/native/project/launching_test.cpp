#include "project/launching.h"

#include <gtest/gtest.h>

#include "project/project_test_util.h"

namespace quillory::project {
namespace {

using namespace testing;

// A "which" that logs every name asked for and finds only the names in `present`.
void fake_which(const TempDir& t, const std::string& present) {
  write_file(t / "bin/which",
             "#!/bin/sh\necho \"$1\" >> '" + t / "which.log" + "'\nfor p in " + present +
                 "; do [ \"$p\" = \"$1\" ] && exit 0; done\nexit 1\n",
             0755);
}

// A program that writes its arguments, one a line, to `record` (written whole, then renamed).
void recorder(const std::string& path, const std::string& record) {
  write_file(path,
             "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + ".tmp'\nmv '" + record + ".tmp' '" + record + "'\n",
             0755);
}

TEST(OpenInTerminal, FirstPresentEmulatorOnly) {
  TempDir t;
  fake_which(t, "gnome-terminal xterm");
  recorder(t / "bin/gnome-terminal", t / "gnome.args");
  recorder(t / "bin/xterm", t / "xterm.args");
  NodeEnv env = machine_env(test_path(t / "bin"));
  // The folder need not exist.
  auto r = open_in_terminal(t / "no such folder", env);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(wait_for([&] { return fs::exists(t / "gnome.args"); }));
  EXPECT_EQ(read_all(t / "gnome.args"), "--working-directory\n" + t / "no such folder\n");
  EXPECT_EQ(read_all(t / "which.log"), "gnome-terminal\n");
  EXPECT_FALSE(fs::exists(t / "xterm.args"));
}

TEST(OpenInTerminal, OrderAndFailures) {
  TempDir t;
  fake_which(t, "");
  NodeEnv env = machine_env(test_path(t / "bin"));
  auto r = open_in_terminal(t.str(), env);
  EXPECT_EQ(r.error(), "No supported terminal emulator found");
  EXPECT_EQ(read_all(t / "which.log"), "gnome-terminal\nkonsole\nxfce4-terminal\nxterm\n");

  // No "which" at all: nothing counts as present.
  EXPECT_EQ(open_in_terminal(t.str(), machine_env(t / "empty")).error(), "No supported terminal emulator found");

  // "which" says xterm is there, but it cannot be started.
  TempDir u;
  fake_which(u, "xterm");
  EXPECT_EQ(open_in_terminal(u.str(), machine_env(u / "bin")).error(),
            "Failed to open terminal: No such file or directory (os error 2)");
}

TEST(OpenInIde, StartsTheProgramByName) {
  TempDir t;
  recorder(t / "bin/cursor", t / "cursor.args");
  NodeEnv env = machine_env(test_path(t / "bin"));
  auto r = open_in_ide("cursor", t.str(), env);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(wait_for([&] { return fs::exists(t / "cursor.args"); }));
  EXPECT_EQ(read_all(t / "cursor.args"), t.str() + "\n");
}

TEST(OpenInIde, Errors) {
  TempDir t;
  NodeEnv env = machine_env(t / "bin");
  struct Case {
    std::string ide, path, error;
  };
  std::vector<Case> cases{
      {"nope", t / "missing", "Project path does not exist"},  // the path is checked before the id
      {"VSCode", t.str(), "Unknown IDE: VSCode"},
      {"vscode", t.str(), "Failed to open VS Code: No such file or directory (os error 2)"},
      {"cursor", t.str(), "Failed to open Cursor: No such file or directory (os error 2)"},
      {"antigravity", t.str(), "Failed to open Antigravity: No such file or directory (os error 2)"},
  };
  // "code-oss" is not "code": having only it does not help.
  write_tool(t / "bin/code-oss", "");
  for (const auto& c : cases) EXPECT_EQ(open_in_ide(c.ide, c.path, env).error(), c.error) << c.ide;
}

}  // namespace
}  // namespace quillory::project
