// The generation pipeline against the Ferrowyn tool stand-in behind a fake
// npx: the line sequence, the files, each fatal text with nothing after it,
// the warnings, and large output. (The run under the real npx and the local
// registry is in pipeline_registry_test.cpp.)
#include "generate_spec/pipeline.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "common/recording_flush_ops.h"
#include "common/staging_folder.h"
#include "common/unprivileged.h"
#include "generate_spec/env_example.h"
#include "generate_spec/tools_module.h"
#include "golden.h"
#include "project/project_test_util.h"
#include "sample_config.h"

namespace quillory::generate_spec {
namespace {

using project::NodeEnv;
using project::testing::cli_lines;
using project::testing::Line;
using project::testing::machine_env;
using project::testing::read_json_lines;
using project::testing::RecordingHandle;
using project::testing::TempDir;
using project::testing::write_file;
namespace fs = std::filesystem;

::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new project::testing::ProjectTestEnvironment);

// An npx that runs the tool stand-in for "@ferrowyn/cli@latest" and a scripted
// "tsc"; switches in the environment make single runs misbehave. It names
// node and the file tools by their full paths, so its folder can be the
// children's whole PATH and no real npx is ever reached.
std::string fake_npx(const TempDir& t) {
  std::string dir = t / "fake-bin";
  // Looked up in the usual system folders, since the script later runs with a PATH that holds
  // nothing but its own folder.
  const std::string node = find_program("node", "/usr/local/bin:/usr/bin:/bin").value_or("node");
  // FAKE_HANG_AT is matched as a prefix of the first three arguments. The exec keeps the process
  // id, so the number written to the mark file is that of the sleep itself and can be used to kill
  // it. "fail-folder" lets the tool make the module before reporting failure, "fail-nofolder"
  // fails without making anything. FAKE_SELF_DELETE removes the script after a run of init, so
  // that the next start of npx finds no program.
  write_file(dir + "/npx", "#!/bin/sh\nNODE='" + node + "'\nCLI='" + project::testing::cli_script() + R"('
case "$1 $2 $3" in "${FAKE_HANG_AT:-none}"*) echo $$ > "$FAKE_HANG_MARK"; exec /bin/sleep 600 ;; esac
if [ "$1" = "tsc" ]; then
  printf '%s' "$FAKE_TSC_OUT"; printf '%s' "$FAKE_TSC_ERR" >&2; exit "${FAKE_TSC_EXIT:-0}"
fi
[ "$1" = "@ferrowyn/cli@latest" ] || { echo "fake npx: unexpected $1" >&2; exit 97; }
shift
if [ "$1 $2" = "generate module" ]; then
  case "$FAKE_MODULE" in
    fail-nofolder) printf 'no folder made\n' >&2; exit 1 ;;
    fail-folder) "$NODE" "$CLI" "$@" >/dev/null; printf 'boom\nline two' >&2; exit 1 ;;
  esac
  [ -n "$FAKE_REMOVE_APP_MODULE" ] && /bin/rm -f src/app.module.ts
  [ -n "$FAKE_ENV_DIR" ] && /bin/mkdir -p .env.example
fi
"$NODE" "$CLI" "$@"
status=$?
[ "$1" = "init" ] && [ -n "$FAKE_SELF_DELETE" ] && /bin/rm -f "$0"
exit $status
)",
             0755);
  return dir;
}

// Names in a folder, sorted; none when it cannot be listed.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // The error_code forms keep a folder that is absent or unreadable from throwing; the loop then
  // ends and the list is empty.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  // Directory order is unspecified, and the tests compare whole lists.
  std::sort(out.begin(), out.end());
  return out;
}

// One generation in a temporary folder of its own: a test adjusts the config, calls go, then reads
// the result, the streamed lines, the tool's record and the files. The temporary folder has to
// stay the first member, because the record path and the constructor body are built from it.
struct Generation {
  TempDir t;
  std::shared_ptr<RecordingHandle> handle = std::make_shared<RecordingHandle>();
  std::string record = t / "record.jsonl";
  json config;
  // Starts as an error, so a test that never calls go cannot pass as a success.
  Result<ojson> result = Err("not run");

  // The parent folder is only named here, not created; a test that needs it beforehand makes it,
  // and otherwise the pipeline does.
  explicit Generation(json c = testing::sample_config_json("bearer")) : config(std::move(c)) {
    config["projectPath"] = t / "parent";
  }
  std::string folder() const { return t / "parent/petstore-server"; }

  // Runs the pipeline once with the given extra variables. A given path replaces the children's
  // whole PATH. The fake npx is written in either case, because value_or evaluates its argument,
  // but then it is not on that PATH. The config is read at the time of the call, so changes made
  // to it after construction count.
  Generation& go(std::vector<std::pair<std::string, std::string>> extra = {}, std::optional<std::string> path = {}) {
    extra.push_back({"FERROWYN_CLI_RECORD", record});
    extra.push_back({"FERROWYN_CLI_SKIP_INSTALL", "1"});
    NodeEnv env = machine_env(path.value_or(fake_npx(t)), extra);
    GenerationConfig c = testing::read_or_fail(config);
    result = generate_project_from_spec(handle, c, env);
    return *this;
  }
  std::vector<Line> lines() { return cli_lines(*handle); }
  // Every line, for failure messages.
  std::string dump() {
    std::string out;
    for (const auto& l : lines()) out += "\n  " + l.type + ": " + l.line;
    return out;
  }
  // The pipeline's own lines (the tool's output is streamed as stdout/stderr/error).
  std::vector<std::string> own_lines() {
    // Keeps info and warn lines only. This lets a test compare the pipeline's messages in order
    // without depending on how much the tool prints between them.
    std::vector<std::string> out;
    for (const auto& l : lines())
      if (l.type == "info" || l.type == "warn") out.push_back(l.type + ": " + l.line);
    return out;
  }
};

TEST(Pipeline, HappyRunLinesFilesAndResult) {
  Generation r;
  r.go();
  ASSERT_TRUE(r.result.ok()) << r.result.error() << r.dump();
  const std::string f = r.folder();
  // Compared as serialized text, so "error" has to be present and null on success.
  EXPECT_EQ(
      r.result.value().dump(),
      ojson({{"success", true}, {"project_path", f}, {"project_name", "petstore-server"}, {"error", nullptr}}).dump());
  // The selected count and the tool counts are separate figures: 5 APIs are selected here, and the
  // modules report 3 and 1 tools.
  std::vector<std::string> expected{
      "info: Generating project 'petstore-server' from openapi spec...",
      "info: Selected 5 APIs",
      "info: Running: npx @ferrowyn/cli@latest init petstore-server --template typescript-starter --description "
      "petstore-server MCP server --author Quillory",
      "info: Base project created, generating API modules...",
      "info: Generating authentication guard...",
      "info: ✓ Generated authentication guard",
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
      "info: Location: " + f,
  };
  EXPECT_EQ(r.own_lines(), expected);
  // The tool's own lines stream between "Running:" and "Base project created".
  auto lines = r.lines();
  // Stops the test before the fixed index below could read past the end.
  ASSERT_GT(lines.size(), 5u);
  // The first three lines are the pipeline's own, up to "Running:", so index 3 is the first line
  // from the tool.
  EXPECT_EQ(lines[3].type, "stdout");
  EXPECT_EQ(lines[3].line.rfind("Ferrowyn CLI ", 0), 0u);

  auto runs = read_json_lines(r.record);
  // The five runs are init, the guard, two modules and the types. The type check is not among
  // them, because the fake npx answers "tsc" itself without starting the tool.
  ASSERT_EQ(runs.size(), 5u);
  using V = std::vector<std::string>;
  // Only init is given a newline on its standard input; the later runs get an empty one.
  EXPECT_EQ(runs[0]["stdin"], "\n");
  // Made in a staging folder beside its place; every path the user reads is the place's.
  const std::string staged = runs[0]["cwd"];
  EXPECT_EQ(staged.rfind(r.t / "parent/.quillory-generating-", 0), 0u) << staged;
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const Line& l) {
    return l.line == "Project petstore-server is ready in " + f;
  })) << r.dump();
  for (const auto& l : lines) EXPECT_EQ(l.line.find(".quillory-generating-"), std::string::npos) << l.line;
  // Nothing but the project remains, so the staging folder is gone after a success too.
  EXPECT_EQ(entries(r.t / "parent"), std::vector<std::string>{"petstore-server"});
  EXPECT_EQ(runs[1]["argv"].get<V>(), (V{"generate", "guard", "auth", "--force"}));
  EXPECT_EQ(runs[2]["argv"].get<V>(), (V{"generate", "module", "pet-store", "--force"}));
  EXPECT_EQ(runs[3]["argv"].get<V>(), (V{"generate", "module", "api", "--force"}));
  EXPECT_EQ(runs[4]["argv"].get<V>(), (V{"generate", "types"}));
  // Starts at 1 because init runs in the staging folder itself, while the later runs work inside
  // the project that init made there.
  for (size_t i = 1; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i]["cwd"], staged + "/petstore-server");
    EXPECT_EQ(runs[i]["stdin"], "");
  }

  for (const char* rel : {"src/modules/pet-store/pet-store.tools.ts", "src/modules/pet-store/pet-store.module.ts",
                          "src/modules/pet-store/pet-store.resources.ts", "src/modules/pet-store/pet-store.prompts.ts",
                          "src/modules/api/api.tools.ts", "src/guards/auth.ts"})
    EXPECT_TRUE(fs::exists(f + "/" + rel)) << rel;
  GenerationConfig cfg = testing::read_or_fail(r.config);
  auto groups = group_selected_apis(cfg);
  // The expected text comes from the generator itself, so this shows that the pipeline wrote the
  // right group to the right file; it does not pin the wording of the module.
  EXPECT_EQ(testing::read_all(f + "/src/modules/pet-store/pet-store.tools.ts"),
            generate_tools_module(groups[0].name, groups[0].apis, cfg));
  // The template's example module has to go from the folder as well as from app.module.ts, which
  // is checked below.
  EXPECT_FALSE(fs::exists(f + "/src/modules/calculator"));
  std::string app = testing::read_all(f + "/src/app.module.ts");
  EXPECT_NE(app.find("import { PetStoreModule } from './modules/pet-store/pet-store.module.js';\n"
                     "import { ApiModule } from './modules/api/api.module.js';\n"),
            std::string::npos)
      << app;
  // The modules are listed in the order of their groups, the same order as the imports above.
  EXPECT_NE(app.find("imports: [PetStoreModule,\n    ApiModule]"), std::string::npos) << app;
  EXPECT_EQ(app.find("Calculator"), std::string::npos);
  EXPECT_EQ(testing::read_all(f + "/.env.example"), generate_env_example(testing::read_or_fail(r.config)));
}

TEST(Pipeline, NoneAuthEmptySelectionAndDefaults) {
  json c = testing::sample_config_json("none");
  // With nothing selected and no authentication, neither a guard nor a module is generated, but
  // the example module is still removed and the types are still generated.
  c["selectedApis"] = json::array();
  c["author"] = "Ann Lee";
  c["description"] = "";
  Generation r(c);
  r.go();
  ASSERT_TRUE(r.result.ok()) << r.result.error() << r.dump();
  auto own = r.own_lines();
  EXPECT_EQ(own[1], "info: Selected 0 APIs");
  // The arguments are joined with single spaces, so the empty description shows as two spaces
  // before "--author".
  EXPECT_EQ(own[2],
            "info: Running: npx @ferrowyn/cli@latest init petstore-server --template typescript-starter "
            "--description  --author Ann Lee");
  EXPECT_EQ(own[3], "info: Base project created, generating API modules...");
  EXPECT_EQ(own[4], "info: ✓ Registered all modules in app.module.ts");
  EXPECT_EQ(read_json_lines(r.record).size(), 2u);  // init and types only
  EXPECT_FALSE(fs::exists(r.folder() + "/src/modules/calculator"));
  // The list is left empty but valid once the example module is taken out.
  EXPECT_NE(testing::read_all(r.folder() + "/src/app.module.ts").find("imports: [],"), std::string::npos);
}

// The template brings an example module of the same name, which other runs remove. Here the
// removal must spare the folder, the import and the list entry, since they belong to the user's
// group.
TEST(Pipeline, AGroupCalledCalculatorKeepsItsModule) {
  json c = testing::sample_config_json("none");
  for (auto& api : c["spec"]["collections"][0]["apis"]) api["tags"] = json::array({"Calculator"});
  Generation r(c);
  r.go();
  ASSERT_TRUE(r.result.ok()) << r.result.error() << r.dump();
  EXPECT_TRUE(fs::exists(r.folder() + "/src/modules/calculator/calculator.tools.ts"));
  EXPECT_TRUE(fs::exists(r.folder() + "/src/modules/calculator/calculator.module.ts"));
  std::string app = testing::read_all(r.folder() + "/src/app.module.ts");
  EXPECT_NE(app.find("import { CalculatorModule } from './modules/calculator/calculator.module.js';"),
            std::string::npos);
  EXPECT_NE(app.find("imports: [CalculatorModule,\n    ApiModule]"), std::string::npos) << app;
}

TEST(Pipeline, GroupNamesThatWouldBreakTheProject) {
  json c = testing::sample_config_json("none");
  auto& apis = c["spec"]["collections"][0]["apis"];
  // A leading separator would reach the tool as an option; two case-alike tags would share one module.
  apis[0]["tags"] = json::array({"🧩 Change requests"});
  apis[1]["tags"] = json::array({"Tournaments"});
  apis[2]["tags"] = json::array({"tournaments"});
  Generation r(c);
  r.go();
  ASSERT_TRUE(r.result.ok()) << r.result.error() << r.dump();
  EXPECT_TRUE(fs::exists(r.folder() + "/src/modules/change-requests/change-requests.tools.ts"));
  // Both tools have to be in the one file. Had each tag written its own module to the same path,
  // the second would have replaced the tools of the first.
  std::string tools = testing::read_all(r.folder() + "/src/modules/tournaments/tournaments.tools.ts");
  EXPECT_NE(tools.find("name: 'add_a_new_pet'"), std::string::npos);
  EXPECT_NE(tools.find("name: 'list_pets'"), std::string::npos);
  std::string app = testing::read_all(r.folder() + "/src/app.module.ts");
  // The first and last match are at the same position, so the shared module is not imported twice.
  EXPECT_EQ(app.find("TournamentsModule }"), app.rfind("TournamentsModule }")) << app;
  auto own = r.own_lines();
  // The merged group goes by the spelling that came first, "Tournaments", and counts the tools of
  // both tags.
  EXPECT_NE(std::find(own.begin(), own.end(), "info: ✓ Generated module 'Tournaments' with 2 tools"), own.end());
}

// Each row makes one step fail and gives the error in the result, the pipeline's last own line
// and, for failures after init has made the project, the step named in the closing line.
TEST(Pipeline, FatalTextsStopWithNoLaterLine) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    std::string error;
    std::string last_line;  // the pipeline's last own line
    // Runs with a PATH on which no npx can be found.
    bool no_npx = false;
    // Puts the parent below a regular file, so that creating it fails.
    bool blocked_parent = false;
    std::string stopped;  // the step an unfinished project was removed after
  };
  // A failing tool run is not always fatal in itself. With "fail-nofolder" the module run only
  // gives a warning, and the generation ends at the next step, when the tools file has no folder
  // to go into. With FAKE_SELF_DELETE npx is gone right after init, yet the guard step does not
  // end the generation; the first module run does.
  const Case cases[] = {
      {"parent cannot be made",
       {},
       "Failed to create directory: Not a directory (os error 20)",
       "info: Selected 5 APIs",
       false,
       true},
      {"npx missing",
       {},
       "Failed to start npx: No such file or directory (os error 2)",
       "info: Running: npx @ferrowyn/cli@latest init petstore-server --template typescript-starter --description "
       "petstore-server MCP server --author Quillory",
       true},
      {"init fails",
       {{"FERROWYN_CLI_EXIT", "3"}},
       "Project creation failed",
       "info: Running: npx @ferrowyn/cli@latest init petstore-server --template typescript-starter --description "
       "petstore-server MCP server --author Quillory"},
      {"no folder",
       {{"FERROWYN_CLI_NO_FOLDER", "1"}},
       "Project directory was not created",
       "info: Running: npx @ferrowyn/cli@latest init petstore-server --template typescript-starter --description "
       "petstore-server MCP server --author Quillory"},
      {"module run cannot start",
       {{"FAKE_SELF_DELETE", "1"}},
       "Failed to run CLI generate: No such file or directory (os error 2)",
       "info: Generating module for 'Pet Store'...",
       false,
       false,
       "generating the module for 'Pet Store'"},
      {"module folder missing",
       {{"FAKE_MODULE", "fail-nofolder"}},
       "Failed to write tools file: No such file or directory (os error 2)",
       "warn: Warning: CLI generation failed for 'Pet Store': no folder made\n",
       false,
       false,
       "generating the module for 'Pet Store'"},
      {"app module gone",
       {{"FAKE_REMOVE_APP_MODULE", "1"}},
       "src/app.module.ts not found",
       "info: ✓ Generated module 'api' with 1 tools",
       false,
       false,
       "registering the modules in app.module.ts"},
      {"env file blocked",
       {{"FAKE_ENV_DIR", "1"}},
       "Failed to write .env.example: Is a directory (os error 21)",
       "info: ✓ Type verification passed",
       false,
       false,
       "writing .env.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Generation r;
    if (c.blocked_parent) {
      write_file(r.t / "file", "x");
      // A path that leads through a regular file fails with "Not a directory", which is error 20.
      r.config["projectPath"] = r.t / "file/parent";
    }
    // "empty-bin" is never created, so the search for npx finds nothing.
    r.go(c.env, c.no_npx ? std::optional(r.t / "empty-bin") : std::nullopt);
    ASSERT_FALSE(r.result.ok());
    EXPECT_EQ(r.result.error(), c.error);
    auto own = r.own_lines();
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own.back(), c.last_line);
    // The error text is handed back in the result only. If it were streamed as well, a caller that
    // shows both would print it twice.
    for (const auto& l : r.lines()) EXPECT_NE(l.line, c.error);
    // No failure leaves a project folder or a staging folder behind.
    EXPECT_FALSE(fs::exists(r.folder())) << r.folder();
    // entries gives an empty list for a folder that does not exist, so this also holds for the row
    // whose parent was never made.
    EXPECT_TRUE(entries(r.t / "parent").empty());
    // Once the base project exists, a failure says that what was made is gone.
    if (!c.stopped.empty()) {
      // All lines are read here, not just the pipeline's own, because the closing message has the
      // type "error", which own_lines leaves out.
      auto lines = r.lines();
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back().type, "error");
      EXPECT_EQ(lines.back().line, "Generation stopped while " + c.stopped + "; the unfinished project was removed");
    }
  }
}

TEST(Pipeline, AnEmptyFolderInPlaceIsTakenOverAndKeptOnFailure) {
  Generation failed;
  // Creating the project folder up front also creates its parent.
  fs::create_directories(failed.folder());
  failed.go({{"FAKE_MODULE", "fail-nofolder"}});
  ASSERT_FALSE(failed.result.ok());
  EXPECT_TRUE(fs::is_directory(failed.folder()));
  EXPECT_TRUE(entries(failed.folder()).empty()) << "the folder is as it was";
  // The empty folder was there before the run, so it stays, while the staging folder beside it is
  // removed.
  EXPECT_EQ(entries(failed.t / "parent"), std::vector<std::string>{"petstore-server"});
  EXPECT_EQ(failed.lines().back().line,
            "Generation stopped while generating the module for 'Pet Store'; the unfinished project was removed");

  // The same starting point with a run that succeeds: the project takes the place of the empty
  // folder.
  Generation r;
  fs::create_directories(r.folder());
  r.go();
  ASSERT_TRUE(r.result.ok()) << r.result.error() << r.dump();
  EXPECT_TRUE(fs::exists(r.folder() + "/src/app.module.ts"));
}

TEST(Pipeline, APlaceThatHoldsAnythingIsRefusedBeforeAnyRun) {
  // The place is taken once by a folder that holds a file and once by a plain file; both get the
  // same text.
  for (bool folder : {true, false}) {
    Generation r;
    if (folder)
      write_file(r.folder() + "/notes.txt", "mine");
    else
      write_file(r.folder(), "a file");
    r.go();
    ASSERT_FALSE(r.result.ok());
    EXPECT_EQ(r.result.error(), "Project directory already exists and is not empty: " + r.folder());
    // An empty record shows that the refusal came before init, so no time is spent on a project
    // that could not be put in place.
    EXPECT_TRUE(read_json_lines(r.record).empty()) << "the tool was run";
    EXPECT_EQ(entries(r.t / "parent"), std::vector<std::string>{"petstore-server"});
    if (folder) EXPECT_EQ(testing::read_all(r.folder() + "/notes.txt"), "mine");
  }
}

// The program killed in the middle of a generation (here by the corpus
// driver, which runs the same pipeline in a process of its own): no project
// folder is left, and the next generation clears what was left and finishes.
// A staging folder whose run is alive is never taken for a leftover.
TEST(Pipeline, AKilledGenerationLeavesNoProjectAndTheNextOneClearsItsFolder) {
  // Each text is a prefix of the arguments at which the fake npx hangs: first while a module is
  // generated, then during the type check, when the project is nearly complete.
  for (const char* hang_at : {"@ferrowyn/cli@latest generate module", "tsc --noEmit"}) {
    SCOPED_TRACE(hang_at);
    Generation r;
    // The fake npx writes its process id here once it hangs, which tells the test that the wanted
    // step has been reached.
    const std::string mark = r.t / "hung";
    const std::string config_file = r.t / "config.json";
    // The driver is a separate program, so it gets the config as a file.
    write_file(config_file, r.config.dump());
    SpawnOptions o;
    o.program = std::string(QUILLORY_BINARY_DIR) + "/tests/native/generate_spec_driver";
    o.args = {config_file};
    o.env = machine_env(fake_npx(r.t),
                        {{"FERROWYN_CLI_SKIP_INSTALL", "1"}, {"FAKE_HANG_AT", hang_at}, {"FAKE_HANG_MARK", mark}})
                .vars;
    o.in = Stdio::Null;
    o.out = Stdio::Null;
    o.err = Stdio::Null;
    auto driver = spawn(o);
    ASSERT_TRUE(driver.ok()) << driver.error();
    // Waits up to 60 seconds, 1200 rounds of 50 ms. Reading the content and not just testing for
    // the file also covers the moment when it exists but holds no number yet.
    for (int i = 0; i < 1200 && testing::read_all(mark).empty(); ++i) ::usleep(50000);
    // This is the id of the hanging sleep, which is ended separately below so that it does not
    // linger for its ten minutes.
    const std::string hung = testing::read_all(mark);
    ASSERT_FALSE(hung.empty()) << "the generation never reached " << hang_at;
    // SIGKILL cannot be caught, so the driver gets no chance to clean up after itself.
    driver.value().kill(SIGKILL);
    // Death by signal 9 is reported as 137. Another value would mean that the driver ended before
    // the kill, and the rest would test nothing.
    EXPECT_EQ(driver.value().wait(), 128 + SIGKILL) << "the generation ended before it was killed";
    ::kill(std::stoi(hung), SIGKILL);

    EXPECT_FALSE(fs::exists(r.folder()));
    auto left = entries(r.t / "parent");
    // Exactly the staging folder is left, and its name is kept to check below that the next run
    // removes this very folder.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind(".quillory-generating-", 0), 0u) << left[0];

    // Held by this process while the next generation runs, so one dead and one live staging folder
    // lie side by side under the same prefix.
    auto running = StagingFolder::create(r.t / "parent", ".quillory-generating-");
    ASSERT_TRUE(running.ok()) << running.error();
    r.go();
    ASSERT_TRUE(r.result.ok()) << r.result.error() << r.dump();
    auto after = entries(r.t / "parent");
    // The finished project and the live staging folder.
    EXPECT_EQ(after.size(), 2u);
    EXPECT_TRUE(std::find(after.begin(), after.end(), left[0]) == after.end()) << "the leftover is gone";
    EXPECT_TRUE(fs::exists(running.value().path())) << "a live run's folder stays";
  }
}

// "Project generated successfully!" is said only once the project is on the
// disk at its place; a flush that fails fails the run.
TEST(Pipeline, SuccessIsSaidOnceTheProjectIsOnTheDisk) {
  struct Case {
    const char* what;
    int syncfs_error;
    int fsync_error;
    std::string error;  // "{folder}" and "{parent}" stand for the project's and its parent's
    // Whether the project is at its final place after the run. This is separate from success: a
    // failed flush of the parent comes after the move, so the project stays there although the run
    // fails.
    bool in_place;
  };
  // The expected errors carry markers for the paths, because the temporary folder is known only at
  // run time.
  const Case cases[] = {
      {"both flushes pass", 0, 0, "", true},
      {"the tree's flush fails", EIO, 0,
       "Failed to move the project into {folder}: its files could not be written to the disk: Input/output error "
       "(os error 5)",
       false},
      {"the parent's flush fails", 0, EIO,
       "The project is in {folder}, but {parent} could not be written to the disk: Input/output error (os error 5)",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Generation r;
    const std::string parent = r.t / "parent";
    quillory::testing::RecordingFlushOps ops;
    ops.fail_syncfs = c.syncfs_error;
    ops.fail_fsync = c.fsync_error;
    // The returned text ends each entry of the flush log. It records, at the time of the flush,
    // whether the project had been moved and whether success had been announced.
    ops.state = [&] {
      auto own = r.own_lines();
      bool said = std::find(own.begin(), own.end(), "info: Project generated successfully!") != own.end();
      return std::string(fs::exists(r.folder() + "/src/app.module.ts") ? " in place" : " staged") +
             (said ? ", success said" : "");
    };
    // Declared after ops, so it ends first and the recording object outlives its use.
    ScopedFlushOps scope(ops);
    r.go();
    auto runs = read_json_lines(r.record);
    ASSERT_FALSE(runs.empty()) << r.dump();
    // The staging folder's name is not known beforehand, so it is taken from the working directory
    // that init recorded.
    const std::string staged = runs[0]["cwd"];
    // The order matters: the files are flushed while still staged, then the project is moved, then
    // the parent is flushed so that the move itself is on the disk. No entry may end in "success
    // said". When the first flush fails there is no move, hence no second entry.
    std::vector<std::string> flushes{"syncfs " + staged + " staged"};
    if (c.syncfs_error == 0) flushes.push_back("fsync " + parent + " in place");
    EXPECT_EQ(ops.log, flushes);

    auto own = r.own_lines();
    const bool said = std::find(own.begin(), own.end(), "info: Project generated successfully!") != own.end();
    EXPECT_EQ(fs::exists(r.folder() + "/src/app.module.ts"), c.in_place);
    if (c.error.empty()) {
      ASSERT_TRUE(r.result.ok()) << r.result.error() << r.dump();
      EXPECT_TRUE(said);
      // The checks below are for the rows that fail.
      continue;
    }
    std::string error = c.error;
    // Replaces the first occurrence of each marker, which is enough as no text uses the same one
    // twice.
    for (auto [key, value] : {std::pair{"{folder}", r.folder()}, std::pair{"{parent}", parent}})
      if (auto at = error.find(key); at != std::string::npos) error.replace(at, std::string(key).size(), value);
    ASSERT_FALSE(r.result.ok());
    EXPECT_EQ(r.result.error(), error);
    EXPECT_FALSE(said) << r.dump();
    // Before the move a failure removes everything that was made. After the move the finished
    // project is kept and the parent holds nothing else.
    if (!c.in_place) {
      EXPECT_TRUE(entries(parent).empty());
      EXPECT_EQ(r.lines().back().line,
                "Generation stopped while moving the project into place; the unfinished project was removed");
    } else {
      EXPECT_EQ(entries(parent), std::vector<std::string>{"petstore-server"});
    }
  }
}

// An empty folder to generate into, in a folder this user cannot write: the
// project cannot be made beside its place, and the text says where and why.
TEST(Pipeline, AParentThatCannotBeWrittenIsNamed) {
  Generation r;
  const std::string parent = r.t / "parent";
  // The project folder has to exist before its parent is closed for writing. The modes then let
  // another user enter the parent and write to the folder itself, but not create anything beside
  // it.
  fs::create_directories(r.folder());
  ::chmod(r.t.str().c_str(), 0777);
  ::chmod(r.folder().c_str(), 0777);
  ::chmod(parent.c_str(), 0555);
  // Root is not held back by permission bits, so the run has to be made as an ordinary user. The
  // outcome is passed out as text and compared after the parent's mode is restored.
  std::string error = quillory::testing::as_unprivileged([&] {
    r.go();
    return r.result.ok() ? "ok" : r.result.error();
  });
  ::chmod(parent.c_str(), 0755);
  EXPECT_EQ(error, "Failed to create directory in " + parent + " (the project is made there, then moved into " +
                       r.folder() + "): Permission denied (os error 13)");
  // The empty folder is still there, and no staging folder was made beside it.
  EXPECT_EQ(entries(parent), std::vector<std::string>{"petstore-server"});
  EXPECT_TRUE(entries(r.folder()).empty());
}

// The module run fails after it has made its folder. The pipeline can then still write its own
// files there, so the failure stays a warning and the module is registered as usual.
TEST(Pipeline, ModuleWarningStillWritesAndRegisters) {
  Generation r;
  r.go({{"FAKE_MODULE", "fail-folder"}});
  ASSERT_TRUE(r.result.ok()) << r.result.error() << r.dump();
  auto own = r.own_lines();
  // The tool's standard error goes into a single warning, line break included.
  EXPECT_NE(std::find(own.begin(), own.end(), "warn: Warning: CLI generation failed for 'Pet Store': boom\nline two"),
            own.end());
  EXPECT_NE(std::find(own.begin(), own.end(), "info: ✓ Generated module 'Pet Store' with 3 tools"), own.end());
  EXPECT_TRUE(fs::exists(r.folder() + "/src/modules/pet-store/pet-store.prompts.ts"));
  EXPECT_NE(testing::read_all(r.folder() + "/src/app.module.ts").find("PetStoreModule,"), std::string::npos);
}

TEST(Pipeline, TypeCheckWarningTakesStdoutElseStderr) {
  {
    Generation r;
    // The compiler's errors each on a line of their own, its other lines left out.
    r.go({{"FAKE_TSC_EXIT", "2"},
          {"FAKE_TSC_OUT",
           "a.ts(1,1): error TS1005: ';' expected.\n  context line\nb.ts(2,3): error TS2393: Duplicate\n"},
          {"FAKE_TSC_ERR", "ignored"}});
    // Type errors do not fail the generation; the project is kept and the errors are reported as
    // warnings.
    ASSERT_TRUE(r.result.ok());
    auto own = r.own_lines();
    auto at =
        std::find(own.begin(), own.end(), "warn: Warning: Type errors found: a.ts(1,1): error TS1005: ';' expected.");
    ASSERT_NE(at, own.end()) << r.dump();
    // The first error shares its line with the heading, and the next one follows indented by two
    // spaces. The context line between them in the output is dropped, and so is standard error, as
    // there was standard output to report.
    EXPECT_EQ(*(at + 1), "warn:   b.ts(2,3): error TS2393: Duplicate");
    EXPECT_EQ(*(at + 2), "info: Generated .env.example with configuration");
  }
  {
    Generation r;
    // No standard output this time, so the warning falls back to standard error.
    r.go({{"FAKE_TSC_EXIT", "2"}, {"FAKE_TSC_ERR", "only stderr"}});
    ASSERT_TRUE(r.result.ok());
    auto own = r.own_lines();
    EXPECT_NE(std::find(own.begin(), own.end(), "warn: Warning: Type errors found: only stderr"), own.end());
    // The last three own lines are the one for .env.example, the success and the location, so the
    // third from the end shows that the run carried on normally after the warning.
    EXPECT_EQ(own[own.size() - 3], "info: Generated .env.example with configuration");
  }
}

TEST(Pipeline, StreamTypesAndLargeStandardError) {
  Generation r;
  // 300000 bytes are more than a pipe holds by default on Linux, so the tool would block for good
  // if its standard error were not read while it runs.
  r.go({{"FERROWYN_CLI_SAMPLE_LINES", "1"}, {"FERROWYN_CLI_STDERR_BYTES", "300000"}});
  ASSERT_TRUE(r.result.ok()) << r.result.error() << r.dump();
  auto lines = r.lines();
  // Gives the type of the first line with exactly this text, or "(absent)", so that a lost line
  // shows up as a readable mismatch.
  auto type_of = [&](const std::string& text) {
    for (const auto& l : lines)
      if (l.line == text) return l.type;
    return std::string("(absent)");
  };
  // The text matches without a carriage return, so a CRLF ending is removed whole.
  EXPECT_EQ(type_of("sample crlf"), "stdout");
  EXPECT_EQ(type_of("Error: sample failure"), "error");
  // The match is on "Error" anywhere in the line and is case-sensitive: "TypeError" counts, while
  // "ERROR" in the next check stays plain standard error.
  EXPECT_EQ(type_of("a TypeError inside"), "error");
  EXPECT_EQ(type_of("ERROR in capitals only"), "stderr");
  EXPECT_EQ(type_of("npm warn sample warning"), "stderr");
  size_t filler = 0;
  // rfind with position 0 tests only the start of the line, and the comparison adds 1 for each
  // match.
  for (const auto& l : lines) filler += l.line.rfind("filler line ", 0) == 0;
  // A lower bound is enough to show that the bulk of the output arrived as separate lines.
  EXPECT_GE(filler, 2500u);
}

}  // namespace
}  // namespace quillory::generate_spec
