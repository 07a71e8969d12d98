/*
 * Runs both npm install entry points against shell scripts posing as npm, so no real package
 * manager or network is involved. A test lays out a temporary folder, hands the installer an
 * environment that decides which npm can be found, and compares the returned result with the
 * events caught by the recording handle. Where a script ran, the files it wrote about its own
 * launch are read back as well. The plain installer reports progress events with a percentage and
 * checks the project first; the streaming one reports typed output lines and lets npm's exit
 * status decide.
 */
#include "project/dependency_install.h"

#include <gtest/gtest.h>

#include "project/project_test_util.h"

namespace quillory::project {
namespace {

using namespace testing;

// An npm that records its arguments, folder and input, then prints and exits as told.
void fake_npm(const std::string& path, const std::string& record, const std::string& body = "", int code = 0) {
  // The body is pasted directly before `exit`, so a non-empty one has to end in a newline. The `-t
  // 0` test keeps `cat` from waiting for a keyboard: a terminal as input is recorded as `tty`
  // instead.
  write_file(path,
             "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + ".args'\npwd > '" + record + ".cwd'\n" +
                 "if [ -t 0 ]; then echo tty > '" + record + ".stdin'; else cat > '" + record + ".stdin'; fi\n" + body +
                 "exit " + std::to_string(code) + "\n",
             0755);
}

// Flattens each event to its percentage and message, so a whole run compares as one list: progress
// 10 with "Running npm install..." becomes "10 Running npm install...". The event name and stage
// are checked on the way, without stopping at a mismatch.
std::vector<std::string> progress(RecordingHandle& h) {
  std::vector<std::string> out;
  for (const auto& e : h.events()) {
    EXPECT_EQ(e.event, "npm-install-progress");
    EXPECT_EQ(e.payload["stage"], "install");
    out.push_back(std::to_string(e.payload["progress"].get<int>()) + " " + e.payload["message"].get<std::string>());
  }
  return out;
}

TEST(InstallDependencies, SuccessWithTheSystemNpm) {
  TempDir t;
  fake_npm(t / "bin/npm", t / "rec", "echo added 1 package\n");
  write_file(t / "proj/package.json", "{}");
  auto handle = std::make_shared<RecordingHandle>();
  auto r = install_project_dependencies(handle, t / "proj", machine_env(test_path(t / "bin")));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), "Dependencies installed successfully");
  EXPECT_EQ(progress(*handle), (std::vector<std::string>{"0 Starting npm install...", "10 Running npm install...",
                                                         "100 Dependencies installed successfully!"}));
  // The script prints one argument per line, so an added flag would show up as a second line.
  EXPECT_EQ(read_all(t / "rec.args"), "install\n");
  EXPECT_EQ(read_all(t / "rec.cwd"), t / "proj\n");
  // Empty means npm's input was no terminal and ended at once; a prompt could not have blocked the
  // install.
  EXPECT_EQ(read_all(t / "rec.stdin"), "");
}

TEST(InstallDependencies, NpmFailureCarriesItsStandardError) {
  TempDir t;
  fake_npm(t / "bin/npm", t / "rec", "echo ignored output\necho boom >&2\n", 1);
  write_file(t / "proj/package.json", "{}");
  auto handle = std::make_shared<RecordingHandle>();
  auto r = install_project_dependencies(handle, t / "proj", machine_env(test_path(t / "bin")));
  ASSERT_FALSE(r.ok());
  // Only standard error is carried, with the newline `echo` put there; "ignored output" went to
  // standard output and is dropped.
  EXPECT_EQ(r.error(), "npm install failed: boom\n");
  // A failed run closes at 100 too, with the error text as its message.
  EXPECT_EQ(progress(*handle).back(), "100 npm install failed: boom\n");
}

TEST(InstallDependencies, CheckFailures) {
  TempDir t;
  auto handle = std::make_shared<RecordingHandle>();
  NodeEnv env = machine_env(test_path(t / "bin"));
  auto r = install_project_dependencies(handle, t / "missing", env);
  EXPECT_EQ(r.error(), "Project path does not exist");
  mkdirs(t / "proj");
  r = install_project_dependencies(handle, t / "proj", env);
  EXPECT_EQ(r.error(), "No package.json found in project");
  // Both path checks answer before the first event is sent. This has to be asserted here, because
  // the third call below uses the same handle.
  EXPECT_TRUE(handle->events().empty());

  // No Node.js anywhere: the first event, then the error.
  write_file(t / "proj/package.json", "{}");
  r = install_project_dependencies(handle, t / "proj", fake_env(t));
  EXPECT_EQ(r.error(), "Node.js is not installed. Please install Node.js first.");
  EXPECT_EQ(progress(*handle), (std::vector<std::string>{"0 Starting npm install..."}));
}

TEST(InstallDependencies, CachedNodeUsesItsNpmWithItsBinFirst) {
  TempDir t;
  NodeEnv env = fake_env(t, "/inherited/bin");
  std::string inst = cache_dir(t) + "/node-v20.11.0-linux-x64";
  write_tool(inst + "/bin/node", "v20.11.0");
  write_file(t / "proj/package.json", "{}");
  auto handle = std::make_shared<RecordingHandle>();
  // Found as the cached Node.js, but without npm.
  auto r = install_project_dependencies(handle, t / "proj", env);
  EXPECT_EQ(r.error(), "Cached Node.js not found");

  // The version query is answered separately so that it cannot overwrite the record of the
  // install. That record has two lines: the script's own path with its arguments, then the PATH it
  // was given.
  write_file(inst + "/bin/npm",
             "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 10.2.4; exit 0; fi\necho \"$0 $*\" > '" + t / "run" +
                 "'\necho \"$PATH\" >> '" + t / "run" + "'\n",
             0755);
  r = install_project_dependencies(handle, t / "proj", env);
  ASSERT_TRUE(r.ok()) << r.error();
  // `$0` proves which npm ran. Its folder comes first in PATH, so a script started through `env
  // node` gets the Node.js that belongs to this npm.
  EXPECT_EQ(read_all(t / "run"), inst + "/bin/npm install\n" + inst + "/bin:/inherited/bin\n");
}

TEST(InstallDependenciesStreaming, StreamTypesAndResult) {
  TempDir t;
  // The standard error lines pin how a type is chosen: matching is case-sensitive, and `warn` is
  // looked for before `Error`. So "warn and Error both" is a warning, while "ERROR capitals"
  // matches neither and stays plain stderr.
  fake_npm(t / "bin/npm", t / "rec",
           "echo 'added 3 packages'\n"
           "echo 'npm warn deprecated x' >&2\n"
           "echo 'npm WARN in capitals' >&2\n"
           "echo 'warn and Error both' >&2\n"
           "echo 'Error: broken' >&2\n"
           "echo 'ERROR capitals' >&2\n"
           "echo 'notice' >&2\n");
  write_file(t / "proj/package.json", "{}");
  auto handle = std::make_shared<RecordingHandle>();
  auto r = install_project_dependencies_streaming(handle, t / "proj", machine_env(test_path(t / "bin")));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r.value().is_null());
  auto lines = cli_lines(*handle);
  EXPECT_EQ(lines.front().line, "Installing dependencies...");
  EXPECT_EQ(lines.back().line, "Dependencies installed successfully!");
  // The script's seven lines are all accounted for by the four types below, which leaves the
  // opening and closing messages as the two infos.
  EXPECT_EQ(lines_of_type(lines, "info").size(), 2u);
  EXPECT_EQ(lines_of_type(lines, "stdout"), (std::vector<std::string>{"added 3 packages"}));
  EXPECT_EQ(lines_of_type(lines, "warn"), (std::vector<std::string>{"npm warn deprecated x", "warn and Error both"}));
  EXPECT_EQ(lines_of_type(lines, "error"), (std::vector<std::string>{"Error: broken"}));
  EXPECT_EQ(lines_of_type(lines, "stderr"),
            (std::vector<std::string>{"npm WARN in capitals", "ERROR capitals", "notice"}));
  EXPECT_EQ(read_all(t / "rec.cwd"), t / "proj\n");
}

TEST(InstallDependenciesStreaming, Failures) {
  TempDir t;
  fake_npm(t / "bin/npm", t / "rec", "echo 'npm error code E404' >&2\n", 1);
  auto handle = std::make_shared<RecordingHandle>();
  NodeEnv env = machine_env(test_path(t / "bin"));
  // No check of package.json: npm runs and its status decides.
  mkdirs(t / "proj");
  auto r = install_project_dependencies_streaming(handle, t / "proj", env);
  EXPECT_EQ(r.error(), "npm install failed");
  auto lines = cli_lines(*handle);
  // A failure adds no closing line of its own: npm's last output stays last, and the reason is
  // only in the result.
  EXPECT_EQ(lines.back().line, "npm error code E404");

  // A missing working folder and a missing program both give error 2 at launch, so this message
  // and the next one are the same.
  r = install_project_dependencies_streaming(handle, t / "missing", env);
  EXPECT_EQ(r.error(), "Failed to start npm install: No such file or directory (os error 2)");
  r = install_project_dependencies_streaming(handle, t / "proj", machine_env(t / "nothing-here"));
  EXPECT_EQ(r.error(), "Failed to start npm install: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quillory::project
