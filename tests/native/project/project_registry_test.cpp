// Project creation through the real npx, fetching the Ferrowyn tool and
// framework stand-ins from a local registry; the rest comes from the public
// npm registry. Slow (npm installs): kept to a few tests.
#include <gtest/gtest.h>

#include "mcp/stdio_connection.h"
#include "project/dependency_install.h"
#include "project/project_create.h"
#include "project/registry_test_util.h"

namespace quillory::project {
namespace {

using namespace testing;

std::string our_path() { return NodeEnv::current().get("PATH").value_or("/usr/local/bin:/usr/bin:/bin"); }

TEST(ProjectRegistry, RealNpxRunsTheToolWithTheExactArguments) {
  const LocalRegistry& reg = local_registry();
  ASSERT_FALSE(reg.url.empty());
  TempDir t;
  auto vars = registry_vars(reg, t / "npm-cache");
  vars.push_back({"FERROWYN_CLI_RECORD", t / "record.jsonl"});
  vars.push_back({"FERROWYN_CLI_SKIP_INSTALL", "1"});
  NodeEnv env = machine_env(our_path(), vars);

  auto handle = std::make_shared<RecordingHandle>();
  std::string dir = t / "parent";
  auto r = create_zandor_project(handle, {"app", "full-featured", dir, "Ann Author", "A served app"}, env);
  ASSERT_TRUE(r.ok()) << r.error();
  auto runs = read_json_lines(t / "record.jsonl");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["argv"].get<std::vector<std::string>>(),
            (std::vector<std::string>{"init", "app", "--template", "typescript-auth", "--description", "A served app",
                                      "--author", "Ann Author"}));
  EXPECT_EQ(runs[0]["cwd"], dir);
  EXPECT_EQ(runs[0]["stdin"], "\n");
  auto out = lines_of_type(cli_lines(*handle), "stdout");
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0], "Ferrowyn CLI " + reg.version);  // the published copy ran, not a cached one

  ASSERT_TRUE(verify_zandor_project(handle, dir + "/app").ok());
  EXPECT_NE(read_all(dir + "/app/src/index.ts").find("OAuthModule"), std::string::npos);

  // npx passes the tool's exit status on.
  vars.push_back({"FERROWYN_CLI_EXIT", "3"});
  r = create_zandor_project(handle, {"other", "basic", dir, std::nullopt, std::nullopt}, machine_env(our_path(), vars));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Project creation failed");
}

TEST(ProjectRegistry, CreatedProjectInstallsTypeChecksAndServesOverStdio) {
  const LocalRegistry& reg = local_registry();
  ASSERT_FALSE(reg.url.empty());
  TempDir t;
  // Kept between runs so packages from the public registry are fetched once;
  // the stand-ins get a new version each run, so nothing stale is reused.
  std::string cache = shared_npm_cache("project");
  auto vars = registry_vars(reg, cache);
  vars.push_back({"FERROWYN_CLI_SKIP_INSTALL", "1"});  // the install below is the one under test
  NodeEnv env = machine_env(our_path(), vars);
  auto handle = std::make_shared<RecordingHandle>();

  auto created = create_zandor_project(handle, {"e2e-app", "starter", t.str(), std::nullopt, std::nullopt}, env);
  ASSERT_TRUE(created.ok()) << created.error();
  std::string project = created.value()["project_path"];
  auto verified = verify_zandor_project(handle, project);
  ASSERT_TRUE(verified.ok()) << verified.error();

  auto installed = install_project_dependencies(handle, project, env);
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_TRUE(fs::exists(project + "/node_modules/@ferrowyn/core/package.json"));

  SpawnOptions tsc;
  tsc.program = "npx";
  tsc.args = {"tsc", "--noEmit"};
  tsc.cwd = project;
  tsc.env = env.vars;
  tsc.in = Stdio::Null;
  auto checked = run_capture(tsc, std::nullopt, std::chrono::seconds(90));
  ASSERT_TRUE(checked.ok()) << checked.error();
  EXPECT_EQ(checked.value().status, 0) << checked.value().out << checked.value().err;

  testing::ServedProject served("e2e-app", project);
  ASSERT_TRUE(served.id().ok()) << served.id().error();
  ASSERT_TRUE(served.initialize.ok()) << served.initialize.error();
  EXPECT_EQ(served.initialize.value()["result"]["serverInfo"]["name"], "e2e-app");
  EXPECT_EQ(served.tool_names(),
            (std::vector<std::string>{"add", "subtract", "multiply", "divide", "get_widget_examples"}));
  auto sum = served.send("tools/call", json{{"name", "add"}, {"arguments", {{"a", 2}, {"b", 3}}}});
  ASSERT_TRUE(sum.ok()) << sum.error();
  EXPECT_NE(sum.value()["result"]["content"][0]["text"].get<std::string>().find("5"), std::string::npos);
}

}  // namespace
}  // namespace quillory::project
