// The Ferrowyn tool stand-in's generators, as the generation from an API
// spec runs them in a created project.
#include <gtest/gtest.h>

#include "project/project_test_util.h"

namespace quillory::project {
namespace {

using namespace testing;

// Runs the tool's script through node, which is why the script goes in front of the arguments. A
// run that cannot be captured is reported here and returns status -1, which equals neither of the
// codes 0 and 1 the tests expect.
Captured cli(const std::string& cwd, std::vector<std::string> args) {
  SpawnOptions o;
  o.program = "node";
  args.insert(args.begin(), cli_script());
  o.args = args;
  o.cwd = cwd;
  o.env = set_var(environment_now(), "FERROWYN_CLI_SKIP_INSTALL", "1");
  // No input, so a question asked by the tool would meet the end of input instead of waiting.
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
  // The quotes are part of the searched text, so a longer package name starting the same way would
  // not match.
  EXPECT_NE(read_all(p + "/package.json").find("\"@ferrowyn/core\""), std::string::npos);
  // Kept for the comparison further down, which shows that the generators leave this file alone.
  std::string app = read_all(p + "/src/app.module.ts");
  EXPECT_NE(app.find("import { CalculatorModule } from './modules/calculator/calculator.module.js';\n"),
            std::string::npos);
  EXPECT_NE(app.find("imports: [CalculatorModule]"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(p + "/src/modules/calculator"));
  // An existing folder is refused.
  EXPECT_EQ(cli(t.str(), {"init", "shop"}).status, 1);

  // The generators work on the current folder, so from here on the project itself is the working
  // folder.
  EXPECT_EQ(cli(p, {"generate", "module", "pet-store", "--force"}).status, 0);
  for (const char* f : {"module", "tools", "resources", "prompts"})
    EXPECT_TRUE(fs::exists(p + "/src/modules/pet-store/pet-store." + f + ".ts")) << f;
  EXPECT_EQ(cli(p, {"generate", "module", "pet-store"}).status, 1);  // exists, no --force
  EXPECT_EQ(cli(p, {"generate", "guard", "auth", "--force"}).status, 0);
  EXPECT_NE(read_all(p + "/src/guards/auth.ts").find("export const auth"), std::string::npos);
  EXPECT_EQ(cli(p, {"generate", "types"}).status, 0);
  // Searches for a piece of a union of string literals, so both names have to appear in this
  // order.
  EXPECT_NE(read_all(p + "/src/types/tools.generated.ts").find("\"add\" | \"subtract\""), std::string::npos);
  // The app module is left to its owner: generating a module does not touch it.
  EXPECT_EQ(read_all(p + "/src/app.module.ts"), app);
  // Outside a project the generators refuse.
  EXPECT_EQ(cli(t.str(), {"generate", "types"}).status, 1);
}

// A server of the framework with one guarded tool that answers what it was
// given: its arguments and the credentials the guard saw.
const char* const kEchoTools =
    R"(import { ToolDecorator as Tool, z, ExecutionContext, Injectable, UseGuards, Module } from '@ferrowyn/core';
import { auth } from '../../guards/auth.js';

@Injectable()
export class EchoTools {
  @Tool({ name: 'echo', description: 'Echo', inputSchema: z.object({ text: z.string() }).passthrough() })
  @UseGuards(auth)
  async echo(input: Record<string, unknown>, ctx: ExecutionContext) {
    return { input, auth: ctx.auth };
  }
}

@Module({ name: 'echo', controllers: [EchoTools] })
export class EchoModule {}
)";

TEST(FerrowynCli, GeneratedGuardTakesTheCallersCredentialsFromEitherRoad) {
  TempDir t;
  ASSERT_EQ(cli(t.str(), {"init", "guarded"}).status, 0);
  std::string p = t / "guarded";
  ASSERT_EQ(cli(p, {"generate", "guard", "auth", "--force"}).status, 0);
  fs::create_directories(p + "/node_modules/@ferrowyn");
  // Links the package from the repository to where node looks for it, so the import of
  // `@ferrowyn/core` resolves without an install.
  fs::create_directory_symlink(repo_path("stand-ins/ferrowyn-core"), p + "/node_modules/@ferrowyn/core");
  write_file(p + "/src/modules/echo/echo.tools.ts", kEchoTools);
  // Replaces the starter's app module. Writing the module's file does not register it, so the echo
  // module has to be imported here by hand.
  write_file(p + "/src/app.module.ts",
             "import { Module } from '@ferrowyn/core';\nimport { EchoModule } from './modules/echo/echo.tools.js';\n\n"
             "@Module({ name: 'app', imports: [EchoModule] })\nexport class AppModule {}\n");

  // Sends a list of tool calls to the project through a node script and returns one result per
  // call, in order. An empty `api_key` means the variable is not set at all.
  auto calls = [&](const json& list, const std::string& api_key) {
    SpawnOptions o;
    o.program = "node";
    o.args = {repo_path("tests/fixtures/generate_spec/check/calls.mjs"), p, list.dump()};
    auto env = environment_now();
    // A key from the surrounding shell would change what the guard accepts, so it is dropped
    // first. The "=" in the prefix spares variables whose names merely start the same way.
    std::erase_if(env, [](const std::string& v) { return v.starts_with("API_KEY="); });
    if (!api_key.empty()) env.push_back("API_KEY=" + api_key);
    o.env = env;
    o.in = Stdio::Null;
    auto r = run_capture(o, std::nullopt, std::chrono::seconds(90));
    EXPECT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.ok() ? r.value().status : -1, 0) << (r.ok() ? r.value().err : "");
    json results = json::parse(r.ok() ? r.value().out : "", nullptr, false);
    // The text of a successful call is itself JSON and is parsed, so comparisons do not depend on
    // spacing or key order. A result without the flag counts as an error, and its text stays as it
    // is.
    for (auto& result : results)
      if (!result.value("isError", true)) result["text"] = json::parse(result["text"].get<std::string>());
    return results;
  };
  // Builds one call. `meta` becomes the request's own `_meta`, next to the arguments, while a
  // `_meta` inside `args` travels as part of them; the two roads differ only in this.
  auto echo = [](json args, json meta = nullptr) {
    json call = {{"name", "echo"}, {"arguments", std::move(args)}};
    if (!meta.is_null()) call["_meta"] = std::move(meta);
    return call;
  };
  const json unauthorized = {{"isError", true}, {"text", "Unauthorized"}};
  // The expected answer of the echo tool: what reached it as input, and what the guard stored as
  // credentials.
  auto answered = [](json input, json auth) {
    return json{{"isError", false}, {"text", {{"input", input}, {"auth", auth}}}};
  };

  // Any credential lets a call through, from the arguments' _meta (the
  // development environment's road) or the request's own; the tool never
  // sees the arguments' _meta.
  json open = calls(json::array({echo({{"text", "a"}}), echo({{"text", "b"}, {"_meta", {{"apiKey", "k"}}}}),
                                 echo({{"text", "c"}, {"_meta", {{"jwtToken", "j"}, {"token", "j"}}}}),
                                 echo({{"text", "d"}}, {{"token", "t"}})}),
                    "");
  ASSERT_EQ(open.size(), 4u) << open;
  // The first call carries no credentials on either road, so the guard refuses it even though no
  // key is configured.
  EXPECT_EQ(open[0], unauthorized);
  // The key has moved from the arguments to `auth`, and the input is left with the text alone.
  EXPECT_EQ(open[1], answered({{"text", "b"}}, {{"apiKey", "k"}}));
  EXPECT_EQ(open[2], answered({{"text", "c"}}, {{"jwtToken", "j"}, {"token", "j"}}));
  // This token came beside the arguments and ends up in the same place.
  EXPECT_EQ(open[3], answered({{"text", "d"}}, {{"token", "t"}}));

  // With API_KEY set, the key must be that one.
  json keyed = calls(json::array({echo({{"text", "e"}, {"_meta", {{"apiKey", "wrong"}}}}),
                                  echo({{"text", "f"}, {"_meta", {{"jwtToken", "j"}}}}),
                                  echo({{"text", "g"}, {"_meta", {{"apiKey", "right"}}}})}),
                     "right");
  ASSERT_EQ(keyed.size(), 3u) << keyed;
  EXPECT_EQ(keyed[0], unauthorized);
  // A `jwtToken` alone was enough in the open run; with a key configured it no longer is.
  EXPECT_EQ(keyed[1], unauthorized);
  EXPECT_EQ(keyed[2], answered({{"text", "g"}}, {{"apiKey", "right"}}));
}

}  // namespace
}  // namespace quillory::project
