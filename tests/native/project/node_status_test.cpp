/*
 * Checks how the status functions judge a machine and a project folder. Tests build a sandbox with
 * fake_env in a TempDir, fill it with small shell scripts acting as node, npm and npx, and pass
 * that NodeEnv to the calls, which run the scripts for versions and tsx results. The scripts must
 * therefore exist before the call. A cached installation satisfies the setup status but not the
 * project prerequisites, so the two kinds of report are checked separately.
 */
#include "project/node_status.h"

#include <gtest/gtest.h>

#include "project/node_test_util.h"

namespace quillory::project {
namespace {

using namespace testing;
using namespace std::chrono_literals;

const char* kNpmIssue = "npm is not available. Please ensure npm is installed with Node.js";
const char* kDepsIssue = "Dependencies not installed. Run 'npm install' in the project directory";
const char* kTsxIssue = "tsx is not available. Run 'npm install' to install project dependencies";
const char* kNoEnvIssue =
    "OAuth is enabled but .env file is missing. Create a .env file with RESOURCE_URI and AUTH_SERVER_URL";

// A system node with npm and an npx whose "tsx --version" exits with npx_code.
void system_node(const NodeEnv& env, int npx_code = 0) {
  std::string bin = env.system_dirs[0];
  write_tool(bin + "/node", "v20.11.0");
  write_tool(bin + "/npm", "10.2.4");
  // A failing npx prints nothing on stdout and one line on stderr; write_tool puts that extra text
  // ahead of the exit line, so it still runs.
  write_tool(bin + "/npx", npx_code == 0 ? "v4.7.0" : "", npx_code, npx_code ? "echo 'no tsx here' >&2\n" : "");
}

std::vector<std::string> issues_of(const ojson& r) { return r["issues"].get<std::vector<std::string>>(); }

TEST(NodeStatus, OnlyCachedNode) {
  TempDir t;
  NodeEnv env = fake_env(t);
  std::string inst = cache_dir(t) + "/node-v20.11.0-linux-x64";
  make_install(inst, "v20.11.0");
  // This npx exits with 127 unless a node is on its PATH. The inherited PATH is /nonexistent-path,
  // so tsx_available is true only if the probe adds the cached bin folder.
  write_tool(inst + "/bin/npx", "v4.7.0", 0, "command -v node >/dev/null 2>&1 || exit 127\n");

  EXPECT_EQ(dump_safe(check_nodejs_installed(env)),
            R"({"installed":true,"bundled":true,"version":"v20.11.0","npm_version":"10.2.4","path":")" + inst + "\"}");
  EXPECT_FALSE(needs_nodejs_download(env));
  EXPECT_EQ(
      dump_safe(get_nodejs_setup_status(env)),
      R"({"nodejs_available":true,"nodejs_source":"cached","nodejs_version":"v20.11.0","tsx_available":true,"cache_path":")" +
          cache_dir(t) + "\"}");
  mkdirs(t / "proj/node_modules");
  // The cached installation accepted above does not count here, so node and npm are both reported.
  // With node missing, no tsx issue is added.
  ojson report = check_project_prerequisites(t / "proj", env);
  EXPECT_FALSE(report["node_installed"]);
  EXPECT_EQ(issues_of(report), (std::vector<std::string>{kNodeMissingIssue, kNpmIssue}));
}

TEST(NodeStatus, NoNodeAnywhere) {
  TempDir t;
  NodeEnv env = fake_env(t);
  EXPECT_TRUE(needs_nodejs_download(env));
  EXPECT_EQ(
      dump_safe(get_nodejs_setup_status(env)),
      R"({"nodejs_available":false,"nodejs_source":"none","nodejs_version":null,"tsx_available":false,"cache_path":")" +
          cache_dir(t) + "\"}");
  // Without HOME, and with passwd_home left empty by fake_env, there is no home folder to build
  // the cache path from, so it becomes null.
  env.vars = {};
  EXPECT_EQ(get_nodejs_setup_status(env)["cache_path"], nullptr);
  ojson report = check_project_prerequisites(t / "missing-project", env);
  // Compared as text, so key order counts too. Without OAuth, oauth_env_configured is true, and
  // the false tsx_available brings no issue of its own while node is missing.
  EXPECT_EQ(dump_safe(report),
            R"({"all_met":false,"node_installed":false,"npm_installed":false,"dependencies_installed":false,)"
            R"("tsx_available":false,"has_oauth":false,"oauth_env_configured":true,"missing_env_vars":[],"issues":[")" +
                std::string(kNodeMissingIssue) + "\",\"" + kNpmIssue + "\",\"" + kDepsIssue + "\"]}");
}

TEST(NodeStatus, SystemSetupStatusProbesTsxThroughTheInheritedPath) {
  TempDir t;
  NodeEnv env = fake_env(t);
  system_node(env);
  // npx is not on the inherited PATH: the extended one is not used for this probe.
  EXPECT_FALSE(get_nodejs_setup_status(env)["tsx_available"]);
  // The list already holds PATH=/nonexistent-path, so this adds a second PATH entry, and the
  // expectations below need the later one to take effect.
  env.vars.push_back("PATH=" + env.system_dirs[0]);
  ojson s = get_nodejs_setup_status(env);
  EXPECT_EQ(s["nodejs_source"], "system");
  EXPECT_TRUE(s["tsx_available"]);
}

TEST(NodeStatus, PrerequisiteTable) {
  // The .env rows fix what counts as defined: an empty value (RESOURCE_URI=) and an indented name
  // with spaces around the equals sign do, a commented-out line does not, and RESOURCE_URI_OLD=x
  // is enough for RESOURCE_URI. With no .env at all there is one issue and the missing list stays
  // empty.
  struct Case {
    const char* name;
    int npx_code;
    std::vector<std::pair<std::string, std::string>> files;  // relative path -> text ("/" suffix: folder)
    std::vector<std::string> issues;
    bool has_oauth;
    std::vector<std::string> missing;
  } cases[] = {
      {"everything installed", 0, {{"node_modules/", ""}}, {}, false, {}},
      {"node_modules is a file", 0, {{"node_modules", "x"}}, {kDepsIssue}, false, {}},
      {"local tsx, npx never asked", 1, {{"node_modules/.bin/tsx", ""}}, {}, false, {}},
      {"npx tsx fails", 1, {{"node_modules/", ""}}, {kTsxIssue}, false, {}},
      {"oauth in index.ts, no .env",
       0,
       {{"node_modules/", ""}, {"src/index.ts", "import { OAuthModule } from 'x';"}},
       {kNoEnvIssue},
       true,
       {}},
      {"oauth-module in app.module.ts",
       0,
       {{"node_modules/", ""},
        {"src/index.ts", "plain"},
        {"src/app.module.ts", "'oauth-module'"},
        {".env", "RESOURCE_URI=\n  AUTH_SERVER_URL = http://x\n"}},
       {},
       true,
       {}},
      {"package.json names the framework and oauth",
       0,
       {{"node_modules/", ""},
        {"package.json", R"({"dependencies":{"@ferrowyn/core":"1"},"scripts":{"oauth":"x"}})"},
        {".env", "# RESOURCE_URI=x\nRESOURCE_URI_OLD=x\n"}},
       {"Missing OAuth environment variables: AUTH_SERVER_URL (OAuth authorization server URL)"},
       true,
       {"AUTH_SERVER_URL (OAuth authorization server URL)"}},
      {"neither variable defined",
       0,
       {{"node_modules/", ""}, {"src/index.ts", "OAuthModule"}, {".env", "# RESOURCE_URI=1\nOTHER=2\n"}},
       {"Missing OAuth environment variables: RESOURCE_URI (OAuth resource URI), AUTH_SERVER_URL (OAuth "
        "authorization server URL)"},
       true,
       {"RESOURCE_URI (OAuth resource URI)", "AUTH_SERVER_URL (OAuth authorization server URL)"}},
      {"package.json with oauth but not the framework",
       0,
       {{"node_modules/", ""}, {"package.json", R"({"name":"oauth-thing"})"}},
       {},
       false,
       {}},
  };
  for (const auto& c : cases) {
    TempDir t;
    NodeEnv env = fake_env(t);
    system_node(env, c.npx_code);
    std::string p = t / "proj";
    mkdirs(p);
    for (const auto& [rel, text] : c.files) {
      // write_file creates parent folders itself, so src/index.ts needs no entry for src; the
      // slash is for folders that must exist on their own.
      if (rel.back() == '/')
        mkdirs(p + "/" + rel);
      else
        write_file(p + "/" + rel, text);
    }
    ojson r = check_project_prerequisites(p, env);
    EXPECT_EQ(issues_of(r), c.issues) << c.name;
    EXPECT_EQ(r["has_oauth"].get<bool>(), c.has_oauth) << c.name;
    EXPECT_EQ(r["missing_env_vars"].get<std::vector<std::string>>(), c.missing) << c.name;
    EXPECT_EQ(r["all_met"].get<bool>(), c.issues.empty()) << c.name;
    EXPECT_TRUE(r["node_installed"].get<bool>());
  }
}

TEST(NodeStatus, TsxProbeRunsInTheProjectAndIsTimeLimited) {
  TempDir t;
  NodeEnv env = fake_env(t);
  system_node(env);
  std::string p = t / "proj";
  mkdirs(p + "/node_modules");
  // Succeeds only in the project folder, with the candidates on PATH.
  write_tool(
      env.system_dirs[0] + "/npx", "v4", 0,
      "[ \"$(pwd)\" = '" + p + "' ] || exit 9\ncase \"$PATH\" in " + env.system_dirs[0] + ":*) ;; *) exit 8;; esac\n");
  EXPECT_TRUE(check_project_prerequisites(p, env)["tsx_available"]);

  // The sandbox has no sleep of its own, hence the absolute path. The script exits with 0 after 20
  // seconds, so only the 300 ms limit can turn the result to false.
  write_tool(env.system_dirs[0] + "/npx", "", 0, "/bin/sleep 20\n");
  // Without the limit the probe would succeed after its sleep.
  ojson r = check_project_prerequisites(p, env, 300ms);
  EXPECT_FALSE(r["tsx_available"]);
  EXPECT_EQ(issues_of(r), std::vector<std::string>{kTsxIssue});
}

}  // namespace
}  // namespace quillory::project
