/*
 * Runs project creation and verification against npx scripts and checks the returned result, the
 * command the tool received and the lines emitted to the application. Most creation tests use
 * Fixture, whose npx appends its arguments, working folder and stdin to a record file and changes
 * behaviour through FERROWYN_CLI_ variables. Two tests write their own npx to control where node
 * and npx are found. Progress reaches the RecordingHandle as typed lines, while failures come back
 * only in the result.
 */
#include "project/project_create.h"

#include <gtest/gtest.h>

#include "project/project_test_util.h"

namespace quillory::project {
namespace {

using namespace testing;

// Members are initialised in declaration order, so t has to stay above record, whose path is built
// from it. It is then also destroyed last.
struct Fixture {
  TempDir t;
  std::shared_ptr<RecordingHandle> handle = std::make_shared<RecordingHandle>();
  std::string record = t / "record.jsonl";

  NodeEnv env(std::vector<std::pair<std::string, std::string>> extra = {}) {
    extra.push_back({"FERROWYN_CLI_RECORD", record});
    extra.push_back({"FERROWYN_CLI_SKIP_INSTALL", "1"});
    return machine_env(test_path(fake_npx_dir(t)), extra);
  }
};

TEST(ProjectCreate, ArgumentListsAndDefaults) {
  struct Case {
    std::string template_id;
    std::optional<std::string> author, description;
    std::vector<std::string> expected;  // after "@ferrowyn/cli@latest"
  };
  // Template ids are matched by exact case: "Starter" is not "starter" and, like "basic", yields
  // no --template. Defaults replace only absent fields, so the empty author and description are
  // passed on as empty arguments, while an absent description becomes "app MCP server" from the
  // project name.
  std::vector<Case> cases{
      {"basic", std::nullopt, std::nullopt, {"init", "app", "--description", "app MCP server", "--author", "Quillory"}},
      {"starter",
       "Ann",
       "Two words",
       {"init", "app", "--template", "typescript-starter", "--description", "Two words", "--author", "Ann"}},
      {"full-featured", "", "", {"init", "app", "--template", "typescript-auth", "--description", "", "--author", ""}},
      {"Starter", std::nullopt, "-dash first", {"init", "app", "--description", "-dash first", "--author", "Quillory"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.template_id);
    // A new Fixture for each case means a new record file, so exactly one entry shows that the
    // tool was started once.
    Fixture f;
    std::string dir = f.t / "parent";
    auto r = create_zandor_project(f.handle, {"app", c.template_id, dir, c.author, c.description}, f.env());
    ASSERT_TRUE(r.ok()) << r.error();
    auto runs = read_json_lines(f.record);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["argv"].get<std::vector<std::string>>(), c.expected);
    EXPECT_EQ(runs[0]["cwd"], dir);
    EXPECT_EQ(runs[0]["stdin"], "\n");

    std::string running = "Running: npx @ferrowyn/cli@latest";
    // The shown command joins the arguments with single spaces and no quoting, so an empty author
    // leaves a trailing space.
    for (const auto& a : c.expected) running += " " + a;
    auto lines = cli_lines(*f.handle);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1].line, running);
    EXPECT_EQ(lines[1].type, "info");
  }
}

TEST(ProjectCreate, ResultRecordAndInfoLines) {
  Fixture f;
  std::string dir = f.t / "a/b/c";  // missing parents are made first
  NodeEnv env = f.env();
  auto r = create_zandor_project(f.handle, {"My App", "starter", dir, std::nullopt, std::nullopt}, env);
  ASSERT_TRUE(r.ok()) << r.error();
  // The version is looked up in the same environment instead of being written out, as this test
  // installs no node of a fixed version.
  std::string version = find_node(env).version.value();
  EXPECT_EQ(dump_safe(r.value()), R"({"success":true,"project_path":")" + dir +
                                      R"(/My App","project_name":"My App",)"
                                      R"("node_version":")" +
                                      version + R"(","error":null})");
  auto lines = cli_lines(*f.handle);
  EXPECT_EQ(lines.front().line, "Creating Zandor project 'My App' with template 'starter'...");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2].line, "Project created successfully!");
  EXPECT_EQ(lines.back().line, "Location: " + dir + "/My App");
  EXPECT_EQ(lines.back().type, "info");
  EXPECT_TRUE(fs::exists(dir + "/My App/src/index.ts"));
}

TEST(ProjectCreate, StreamTypesOfTheToolsLines) {
  Fixture f;
  auto r = create_zandor_project(f.handle, {"p", "basic", f.t.str(), std::nullopt, std::nullopt},
                                 f.env({{"FERROWYN_CLI_SAMPLE_LINES", "1"}}));
  ASSERT_TRUE(r.ok()) << r.error();
  auto lines = cli_lines(*f.handle);
  // Each stream keeps its order; the invalid UTF-8 line is skipped; CRLF loses its CR.
  auto out = lines_of_type(lines, "stdout");
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 3),
            (std::vector<std::string>{"sample out 1", "sample crlf", "sample out 2"}));
  // Typing depends on the text and its case: "Error" counts even inside TypeError, while ERROR in
  // capitals stays plain stderr. The npm warning also stays stderr, so no line gets the type
  // "warn".
  EXPECT_EQ(lines_of_type(lines, "error"), (std::vector<std::string>{"Error: sample failure", "a TypeError inside"}));
  EXPECT_EQ(lines_of_type(lines, "stderr"),
            (std::vector<std::string>{"ERROR in capitals only", "npm warn sample warning", "plain sample note"}));
  EXPECT_TRUE(lines_of_type(lines, "warn").empty());
  // The job's own lines frame the tool's.
  EXPECT_EQ(lines[0].type, "info");
  EXPECT_EQ(lines[1].type, "info");
  EXPECT_EQ(lines[lines.size() - 1].type, "info");
  EXPECT_EQ(lines[lines.size() - 2].type, "info");
  // Two opening and two closing lines make four, so none of the tool's own lines may be typed as
  // info.
  EXPECT_EQ(lines_of_type(lines, "info").size(), 4u);
}

TEST(ProjectCreate, FailuresAreReturnedNotEmitted) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> vars;
    std::string error;
  };
  // The tool's exit status 3 does not appear in the message. A missing project folder is a failure
  // with its own message.
  std::vector<Case> cases{
      {"non-zero exit", {{"FERROWYN_CLI_EXIT", "3"}}, "Project creation failed"},
      {"no folder", {{"FERROWYN_CLI_NO_FOLDER", "1"}}, "Project directory was not created"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    auto r = create_zandor_project(f.handle, {"p", "basic", f.t.str(), std::nullopt, std::nullopt}, f.env(c.vars));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    for (const auto& l : cli_lines(*f.handle)) EXPECT_NE(l.line, c.error);
    EXPECT_NE(cli_lines(*f.handle).back().line, "Project created successfully!");
  }

  Fixture f;
  // The folder empty-bin is never created, so npx cannot be found and the start fails with the
  // system's error 2.
  NodeEnv no_npx = machine_env(f.t / "empty-bin");
  auto r = create_zandor_project(f.handle, {"p", "basic", f.t.str(), std::nullopt, std::nullopt}, no_npx);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to start npx: No such file or directory (os error 2)");

  write_file(f.t / "a-file", "x");
  // The parent of "sub" is a regular file, so creating the folder fails before any tool could run
  // there.
  r = create_zandor_project(f.handle, {"p", "basic", f.t / "a-file/sub", std::nullopt, std::nullopt}, f.env());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to create directory: Not a directory (os error 20)");
}

// Both streams must be drained together. If stdout were read to its end first, the tool would
// block on the full stderr pipe and never close stdout, and both sides would wait forever.
TEST(ProjectCreate, LargeStandardErrorDoesNotStall) {
  Fixture f;
  // Far beyond a pipe's capacity, written before the tool prints anything on stdout.
  auto r = create_zandor_project(f.handle, {"p", "basic", f.t.str(), std::nullopt, std::nullopt},
                                 f.env({{"FERROWYN_CLI_STDERR_BYTES", "400000"}}));
  ASSERT_TRUE(r.ok()) << r.error();
  auto filler = lines_of_type(cli_lines(*f.handle), "stderr");
  EXPECT_GE(filler.size(), 3333u);
  EXPECT_EQ(filler.front().substr(0, 18), "filler line 000000");
}

TEST(ProjectCreate, CachedNodeRunsTheCachedNpxWithItsBinFirst) {
  TempDir t;
  NodeEnv env = fake_env(t, "/inherited/bin");
  std::string inst = cache_dir(t) + "/node-v20.11.0-linux-x64";
  make_install(inst, "v20.11.0");
  // The cached npx records how it was run and makes the folder as the tool would.
  write_file(inst + "/bin/npx",
             "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$PATH\" \"$@\" > '" + t / "npx-run" + "'\n/bin/mkdir -p \"$3\"\n",
             0755);
  auto handle = std::make_shared<RecordingHandle>();
  auto r = create_zandor_project(handle, {"p", "basic", t / "parent", std::nullopt, std::nullopt}, env);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value()["node_version"], "v20.11.0");
  // The script wrote $0, then PATH, then one argument per line. This shows the cached npx started
  // by its full path, the cached bin ahead of the inherited folder, and "p MCP server" passed as
  // one argument.
  EXPECT_EQ(read_all(t / "npx-run"),
            inst + "/bin/npx\n" + inst + "/bin:/inherited/bin\n" +
                "@ferrowyn/cli@latest\ninit\np\n--description\np MCP server\n--author\nQuillory\n");
  // The line still says npx.
  EXPECT_EQ(cli_lines(*handle)[1].line,
            "Running: npx @ferrowyn/cli@latest init p --description p MCP server --author Quillory");
}

TEST(ProjectCreate, NodeVersionUnknownWithoutNode) {
  TempDir t;
  // No node anywhere: a tool of our own on the inherited PATH still makes the folder.
  NodeEnv env = fake_env(t, t / "tools");
  // $3 is the project name, after the package and "init". The absolute path to mkdir is needed
  // because PATH holds only the tools folder.
  write_file(t / "tools/npx", "#!/bin/sh\n/bin/mkdir -p \"$3\"\n", 0755);
  auto handle = std::make_shared<RecordingHandle>();
  auto r = create_zandor_project(handle, {"p", "basic", t / "parent", std::nullopt, std::nullopt}, env);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value()["node_version"], "unknown");
}

TEST(ProjectVerify, ChecksInOrder) {
  struct Case {
    const char* name;
    std::optional<std::string> package_json;
    bool index;
    std::string error;  // empty: passes
    size_t lines;
  };
  // The order is package.json, then src/index.ts, then the content, so an empty folder reports
  // package.json. The framework name must stand as a quoted string of its own; a mention inside
  // the description is not enough.
  std::vector<Case> cases{
      {"nothing", std::nullopt, false, "package.json not found", 1},
      {"no package.json", std::nullopt, true, "package.json not found", 1},
      {"no index", R"({"dependencies":{"@ferrowyn/core":"1"}})", false, "src/index.ts not found", 1},
      {"unquoted name", "{\"description\": \"uses @ferrowyn/core\"}", true, "Not a valid Zandor project", 2},
      {"framework project", R"({"dependencies":{"@ferrowyn/core":"1"}})", true, "", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    if (c.package_json) write_file(t / "package.json", *c.package_json);
    if (c.index) write_file(t / "src/index.ts", "");
    auto handle = std::make_shared<RecordingHandle>();
    auto r = verify_zandor_project(handle, t.str());
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r.value(), ojson(true));
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    }
    std::vector<std::string> expected{"Verifying project...", "Project structure validated",
                                      "Project verified successfully!"};
    // Cuts the full list to the lines emitted before the failure: 2 keeps "Project structure
    // validated", since both files were found before the content was rejected.
    expected.resize(c.lines);
    EXPECT_EQ(lines_of_type(cli_lines(*handle), "info"), expected);
  }
}

}  // namespace
}  // namespace quillory::project
