/*
 * Checks how tools, IDEs and Node.js are found, against made-up folders instead of the host's own.
 * A Machine supplies a NodeEnv and a ToolDirs that both point into one temporary folder; each test
 * plants scripts, folders or links there and then asks for a tool path or a full report. Reports
 * are compared as dumped JSON text, so the order of members counts as well as their values.
 */
#include "project/tool_detection.h"

#include <gtest/gtest.h>

#include "project/project_test_util.h"

namespace quillory::project {
namespace {

using namespace testing;

// The member order matters: env, dirs and home_bin are all built from t, so t has to be declared
// first. home_bin follows the three fixed folders in the search.
struct Machine {
  TempDir t;
  NodeEnv env = fake_env(t, t / "path-bin");
  ToolDirs dirs{{t / "usr-bin-ide", t / "usr-local-bin-ide", t / "snap-bin-ide"}};
  std::string home_bin = t / "home/.local/bin";

  // Without npm the machine still has a node, which lets a test tell apart what the report derives
  // from each of them.
  void node(bool with_npm = true) {
    write_tool(env.system_dirs[0] + "/node", "v20.11.0");
    if (with_npm) write_tool(env.system_dirs[0] + "/npm", "10.2.4");
  }
};

TEST(ToolDetection, NameMajorSearch) {
  Machine m;
  // "code" in the second folder beats "vscode" in the first: every folder is tried for a name first.
  write_tool(m.dirs.fixed[1] + "/code", "");
  write_tool(m.dirs.fixed[0] + "/vscode", "");
  EXPECT_EQ(find_tool_path({"code", "vscode", "code-oss"}, m.env, m.dirs), m.dirs.fixed[1] + "/code");

  // Here the first two names fail in all folders, so the search gets down to the last name in the
  // list.
  Machine only_oss;
  write_tool(only_oss.dirs.fixed[0] + "/code-oss", "");
  EXPECT_EQ(find_tool_path({"code", "vscode", "code-oss"}, only_oss.env, only_oss.dirs),
            only_oss.dirs.fixed[0] + "/code-oss");

  Machine kinds;
  mkdirs(kinds.dirs.fixed[2] + "/cursor");  // a folder counts
  // create_symlink does not make parent folders, so fixed[0] has to exist before the link is
  // placed in it.
  mkdirs(kinds.dirs.fixed[0]);
  fs::create_symlink(kinds.t / "nowhere", kinds.dirs.fixed[0] + "/antigravity");
  EXPECT_EQ(find_tool_path({"cursor"}, kinds.env, kinds.dirs), kinds.dirs.fixed[2] + "/cursor");
  EXPECT_EQ(find_tool_path({"antigravity"}, kinds.env, kinds.dirs), std::nullopt);  // a dangling link does not
  // The dangling link in fixed[0] is still there, so this also shows that the search passes over
  // it and goes on to the folder under HOME.
  write_tool(kinds.home_bin + "/antigravity", "");
  EXPECT_EQ(find_tool_path({"antigravity"}, kinds.env, kinds.dirs), kinds.home_bin + "/antigravity");
  // Without HOME the fourth folder is "/.local/bin".
  kinds.env.vars = set_var({}, "PATH", "/nonexistent");
  // The earlier hit under home_bin is lost because the variables now hold PATH and nothing else.
  EXPECT_EQ(find_tool_path({"antigravity"}, kinds.env, kinds.dirs), std::nullopt);
}

TEST(ToolDetection, ReportVerdicts) {
  {
    Machine m;
    m.node();
    ojson r = check_system_environment(m.env, m.dirs);
    EXPECT_EQ(r["overall_status"], "Core tools ready, but no IDE detected");
    EXPECT_EQ(r["critical_tools_ok"], true);
    EXPECT_EQ(dump_safe(r["nodejs"]),
              R"({"name":"Node.js","installed":true,"version":"v20.11.0","path":"node","critical":true})");
    EXPECT_EQ(dump_safe(r["npm"]), R"({"name":"npm","installed":true,"version":"10.2.4","path":null,"critical":true})");
    // No npx was planted: its version is the one npm printed, and its path stays null.
    EXPECT_EQ(dump_safe(r["npx"]), R"({"name":"npx","installed":true,"version":"10.2.4","path":null,"critical":true})");
    EXPECT_EQ(dump_safe(detect_installed_ides(m.env, m.dirs)), "[]");
    std::vector<std::string> keys;
    for (auto& [k, v] : r.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"nodejs", "npm", "npx", "python3", "uv", "vscode", "cursor",
                                              "antigravity", "overall_status", "critical_tools_ok"}));
  }
  {
    Machine m;
    m.node(/*with_npm=*/false);
    ojson r = check_system_environment(m.env, m.dirs);
    EXPECT_EQ(r["npm"]["installed"], false);
    // With node alone npx still counts as installed, but without npm it has no version. The
    // missing npm is enough to make critical_tools_ok false.
    EXPECT_EQ(r["npx"]["installed"], true);
    EXPECT_EQ(r["npx"]["version"], nullptr);
    EXPECT_EQ(r["critical_tools_ok"], false);
    EXPECT_EQ(r["overall_status"], "Missing critical dependencies");
  }
  {
    Machine m;  // no Node.js, every IDE present
    write_tool(m.dirs.fixed[0] + "/code", "");
    write_tool(m.dirs.fixed[0] + "/cursor", "");
    write_tool(m.dirs.fixed[0] + "/antigravity", "");
    ojson r = check_system_environment(m.env, m.dirs);
    EXPECT_EQ(r["nodejs"]["installed"], false);
    EXPECT_EQ(r["npx"]["installed"], false);
    // Missing critical tools outrank the IDEs: three are present and the status still names the
    // dependencies.
    EXPECT_EQ(r["overall_status"], "Missing critical dependencies");
    EXPECT_EQ(dump_safe(r["cursor"]), R"({"name":"Cursor","installed":true,"version":null,"path":")" + m.dirs.fixed[0] +
                                          R"(/cursor","critical":false})");
  }
  {
    Machine m;
    m.node();
    write_tool(m.home_bin + "/code-oss", "");
    ojson r = check_system_environment(m.env, m.dirs);
    EXPECT_EQ(r["overall_status"], "Ready to create projects");
    EXPECT_EQ(r["vscode"]["name"], "VS Code");
    // The two calls label the same IDE differently: "VS Code" in the report, "Visual Studio Code"
    // in this list.
    EXPECT_EQ(
        dump_safe(detect_installed_ides(m.env, m.dirs)),
        R"([{"id":"vscode","name":"Visual Studio Code","installed":true,"path":")" + m.home_bin + R"(/code-oss"}])");
  }
}

TEST(ToolDetection, VersionProbes) {
  Machine m;
  // A Python that names its version on stderr only, a uv that fails, a tool with a padded first line.
  write_file(m.t / "path-bin/python3", "#!/bin/sh\necho 'Python 3.11.2' >&2\n", 0755);
  write_tool(m.t / "path-bin/uv", "uv 0.4.0", 2);
  write_file(m.t / "path-bin/tool", "#!/bin/sh\nprintf '  tool 1.2  \\nsecond\\n'\n", 0755);
  ojson r = check_system_environment(m.env, m.dirs);
  // Exit status decides whether a tool is installed, and stdout supplies its version. So python3
  // is installed with a null version, while uv, which ends with status 2, is reported as absent.
  EXPECT_EQ(dump_safe(r["python3"]),
            R"({"name":"python3","installed":true,"version":null,"path":"python3","critical":false})");
  EXPECT_EQ(dump_safe(r["uv"]), R"({"name":"uv","installed":false,"version":null,"path":null,"critical":false})");
  ToolStatus tool = probe_tool_version("tool", m.env);
  // The output is "  tool 1.2  " and then "second": the first line is kept and trimmed at both
  // ends.
  EXPECT_EQ(tool.version, "tool 1.2");
  EXPECT_FALSE(probe_tool_version("not-there", m.env).installed);
}

}  // namespace
}  // namespace quillory::project
