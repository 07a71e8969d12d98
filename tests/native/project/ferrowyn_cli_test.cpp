// The Ferrowyn tool stand-in's generators, as the generation from an API
// spec runs them in a created project.
#include <gtest/gtest.h>

#include "project/project_test_util.h"

namespace quillory::project {
namespace {

using namespace testing;

Captured cli(const std::string& cwd, std::vector<std::string> args) {
  SpawnOptions o;
  o.program = "node";
  args.insert(args.begin(), cli_script());
  o.args = args;
  o.cwd = cwd;
  o.env = set_var(environment_now(), "FERROWYN_CLI_SKIP_INSTALL", "1");
  o.in = Stdio::Null;
  auto r = run_capture(o, std::nullopt, std::chrono::seconds(30));
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? r.value() : Captured{-1, "", ""};
}

TEST(FerrowynCli, InitAndGenerators) {
  TempDir t;
  ASSERT_EQ(
      cli(t.str(), {"init", "shop", "--template", "typescript-starter", "--description", "d", "--author", "a"}).status,
      0);
  std::string p = t / "shop";
  EXPECT_NE(read_all(p + "/package.json").find("\"@ferrowyn/core\""), std::string::npos);
  std::string app = read_all(p + "/src/app.module.ts");
  EXPECT_NE(app.find("import { CalculatorModule } from './modules/calculator/calculator.module.js';\n"),
            std::string::npos);
  EXPECT_NE(app.find("imports: [CalculatorModule]"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(p + "/src/modules/calculator"));
  // An existing folder is refused.
  EXPECT_EQ(cli(t.str(), {"init", "shop"}).status, 1);

  EXPECT_EQ(cli(p, {"generate", "module", "pet-store", "--force"}).status, 0);
  for (const char* f : {"module", "tools", "resources", "prompts"})
    EXPECT_TRUE(fs::exists(p + "/src/modules/pet-store/pet-store." + f + ".ts")) << f;
  EXPECT_EQ(cli(p, {"generate", "module", "pet-store"}).status, 1);  // exists, no --force
  EXPECT_EQ(cli(p, {"generate", "guard", "auth", "--force"}).status, 0);
  EXPECT_NE(read_all(p + "/src/guards/auth.ts").find("export const auth"), std::string::npos);
  EXPECT_EQ(cli(p, {"generate", "types"}).status, 0);
  EXPECT_NE(read_all(p + "/src/types/tools.generated.ts").find("\"add\" | \"subtract\""), std::string::npos);
  // The app module is left to its owner: generating a module does not touch it.
  EXPECT_EQ(read_all(p + "/src/app.module.ts"), app);
  // Outside a project the generators refuse.
  EXPECT_EQ(cli(t.str(), {"generate", "types"}).status, 1);
}

}  // namespace
}  // namespace quillory::project
