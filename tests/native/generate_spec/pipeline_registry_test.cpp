// A whole generation through the real npx: the Ferrowyn tool and framework
// stand-ins come from the local registry, everything else from the public
// npm registry (the base project installs its dependencies). The generated
// project type-checks inside the run and answers tools/list over stdio.
#include <gtest/gtest.h>

#include "generate_spec/pipeline.h"
#include "mcp/stdio_connection.h"
#include "project/registry_test_util.h"
#include "sample_config.h"

namespace quillory::generate_spec {
namespace {

using namespace project::testing;

TEST(PipelineRegistry, PetstoreProjectTypeChecksAndServesItsTools) {
  const LocalRegistry& reg = local_registry();
  ASSERT_FALSE(reg.url.empty());
  TempDir t;
  auto vars = registry_vars(reg, shared_npm_cache("pipeline"));
  // npx drops "npm_config_@ferrowyn:registry" from its children's environment,
  // so the tool's own "npm install" would ask the public registry; a user
  // configuration file travels through it.
  write_file(t / "npmrc", "@ferrowyn:registry=" + reg.url + "\n");
  vars.push_back({"npm_config_userconfig", t / "npmrc"});
  project::NodeEnv env =
      machine_env(project::NodeEnv::current().get("PATH").value_or("/usr/local/bin:/usr/bin:/bin"), vars);
  auto handle = std::make_shared<RecordingHandle>();

  json j = testing::sample_config_json("none", true, true);
  j["projectPath"] = t / "parent";
  auto r = generate_project_from_spec(handle, testing::read_or_fail(j), env);
  auto lines = cli_lines(*handle);
  std::string all;
  for (const auto& l : lines) all += "\n  " + l.type + ": " + l.line;
  ASSERT_TRUE(r.ok()) << r.error() << all;

  std::vector<std::string> own;
  for (const auto& l : lines)
    if (l.type == "info" || l.type == "warn") own.push_back(l.type + ": " + l.line);
  const std::string folder = t / "parent/petstore-server";
  std::vector<std::string> expected{
      "info: Generating project 'petstore-server' from openapi spec...",
      "info: Selected 5 APIs",
      "info: Running: npx @ferrowyn/cli@latest init petstore-server --template typescript-starter --description "
      "petstore-server MCP server --author Quillory",
      "info: Base project created, generating API modules...",
      "info: Generating module for 'Pet Store'...",
      "info: ✓ Generated module 'Pet Store' with 3 tools",
      "info: Generating module for 'api'...",
      "info: ✓ Generated module 'api' with 1 tools",
      "info: ✓ Registered all modules in app.module.ts",
      "info: Generating TypeScript types for tools...",
      "info: ✓ Generated TypeScript types",
      "info: Verifying type safety (tsc)...",
      "info: ✓ Type verification passed",
      "info: Generated .env.example with configuration",
      "info: Project generated successfully!",
      "info: Location: " + folder,
  };
  EXPECT_EQ(own, expected) << all;
  ASSERT_EQ(lines_of_type(lines, "stdout").at(0), "Ferrowyn CLI " + reg.version);

  project::testing::ServedProject served("gen", folder);
  ASSERT_TRUE(served.id().ok()) << served.id().error();
  ASSERT_TRUE(served.initialize.ok()) << served.initialize.error();
  std::vector<std::string> names = served.tool_names();
  for (const char* want : {"get_pet_by_id", "add_a_new_pet", "list_pets", "get_health"})
    EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
  EXPECT_EQ(std::find(names.begin(), names.end(), "add"), names.end());  // the example module is gone
}

}  // namespace
}  // namespace quillory::generate_spec
