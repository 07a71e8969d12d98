/*
 * Starts and stops child servers held in slots, and hands URLs and folders to the desktop opener,
 * with shell scripts in front of the real programs on PATH. A start answers with a message that
 * ends in the child's PID; the tests cut the PID out, use it to find the record that script wrote,
 * and then watch /proc to see the process live or end. The scripts run asynchronously, so the
 * tests poll with a deadline for what a child does. Where the scripts are wanted, FakePrograms
 * must exist before the first start, because it sets both PATH and the record folder.
 */
#include "lib/single_slot.h"

#include <gtest/gtest.h>

#include <map>

#include "lib/app_commands.h"
#include "lib/test_env.h"

using namespace quillory;
using namespace quillory::lib;
using namespace quillory::testing;

namespace {

// Fake npx / npm / xdg-open on PATH: each start writes its argv, working folder
// and stdin to $QUILLORY_TEST_RECORD/<program>.<pid>, then sleeps (or exits
// when FAKE_EXIT is set). `exec` keeps the pid, so signals reach the sleeper.
constexpr const char* kFake = R"SH(f="$QUILLORY_TEST_RECORD/$(basename "$0").$$"
{ for a in "$@"; do echo "arg=$a"; done; echo "cwd=$(pwd -P)"; echo "stdin=$(readlink /proc/$$/fd/0)"; } > "$f.tmp"
mv "$f.tmp" "$f"
[ -n "$FAKE_EXIT" ] && exit 0
exec sleep 30)SH";

// Members are built in declaration order, so both folders exist before the environment names them.
// They go in reverse order, so the environment is put back before the TempDir objects are
// destroyed.
struct FakePrograms {
  TempDir bin, record;
  // The real PATH stays behind the fake folder because the scripts themselves need basename,
  // readlink, mv and sleep from it.
  ScopedEnv path{"PATH", bin.str() + ":" + ::getenv("PATH")};
  ScopedEnv rec{"QUILLORY_TEST_RECORD", record.str()};
  FakePrograms() {
    for (const char* p : {"npx", "npm", "xdg-open"}) write_script(bin / p, kFake);
  }
  // The record of that program's start with that pid, once written.
  std::string record_of(const std::string& program, pid_t pid) const {
    // For npx and PID 4321 this is npx.4321. The script writes to a .tmp name and renames it, so
    // once this path exists the record is complete.
    std::string f = record / (program + "." + std::to_string(pid));
    EXPECT_TRUE(eventually([&] { return fs::exists(f); })) << f;
    return read_file(f);
  }
  std::vector<std::string> records(const std::string& program) const {
    std::vector<std::string> out;
    // The dot in the compared prefix keeps one program's name from matching a longer one, and a
    // .tmp file is skipped as half written. Directory order is unspecified, so a caller that needs
    // an order must sort.
    for (const auto& e : fs::directory_iterator(record.path))
      if (e.path().filename().string().rfind(program + ".", 0) == 0 && e.path().extension() != ".tmp")
        out.push_back(read_file(e.path().string()));
    return out;
  }
};

// A wrong prefix is reported without ending the helper; the text is still cut at the prefix's
// length, and std::stol throws if no number follows.
pid_t pid_after(const std::string& text, const std::string& prefix) {
  EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
  return static_cast<pid_t>(std::stol(text.substr(prefix.size())));
}

// Gives -1 for an empty slot. The guard lives until the return, so the PID is read while the slot
// is locked. A child that has exited but was not taken out still gives its PID.
pid_t slot_pid(ChildSlot& slot) {
  auto g = slot.lock();
  return g->has_value() ? (*g)->pid() : -1;
}

// A signalled child needs a moment to end, hence the polling. A zombie already counts as gone, so
// the child need not have been reaped.
bool gone(pid_t pid) {
  return eventually([&] { return !process_alive(pid); });
}

}  // namespace

TEST(SingleSlot, McpServerStartsReplacesAndStops) {
  FakePrograms fake;
  TempDir a, b;
  ChildSlot mcp, widget;
  auto first = start_mcp_server(mcp, a.str());
  ASSERT_TRUE(first.ok()) << first.error();
  pid_t p1 = pid_after(first.value(), "MCP server started with PID: ");
  std::string rec = fake.record_of("npx", p1);
  // Comparing everything before "stdin=" fixes the number and order of the arguments as well as
  // the folder. The script prints pwd -P, so this relies on the temporary path holding no symbolic
  // links.
  EXPECT_EQ(rec.substr(0, rec.find("stdin=")), "arg=tsx\narg=src/index.ts\ncwd=" + a.str() + "\n");
  // The link reads like pipe:[81234] with a number that changes from run to run, so the comparison
  // stops after the eleven characters of "stdin=pipe:".
  EXPECT_EQ(rec.substr(rec.find("stdin="), 11), "stdin=pipe:");  // an open, silent input
  EXPECT_TRUE(process_alive(p1));

  auto second = start_mcp_server(mcp, b.str());
  ASSERT_TRUE(second.ok()) << second.error();
  pid_t p2 = pid_after(second.value(), "MCP server started with PID: ");
  EXPECT_TRUE(gone(p1));
  EXPECT_NE(fake.record_of("npx", p2).find("cwd=" + b.str() + "\n"), std::string::npos);
  EXPECT_EQ(slot_pid(mcp), p2);
  EXPECT_TRUE(process_alive(p2));

  EXPECT_EQ(stop_servers(mcp, widget), "Stopped: MCP server");
  EXPECT_TRUE(gone(p2));
  EXPECT_EQ(stop_servers(mcp, widget), "No servers were running");
}

TEST(SingleSlot, FailedStartHasAlreadyKilledTheOldServer) {
  FakePrograms fake;
  TempDir a;
  ChildSlot mcp, widget;
  pid_t p1 = pid_after(start_mcp_server(mcp, a.str()).value(), "MCP server started with PID: ");
  // The npx script is on PATH here, so os error 2 comes from the working folder that does not
  // exist. The old child was ended before the spawn was tried, and the slot stays empty.
  auto r = start_mcp_server(mcp, a / "missing");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to start MCP server: No such file or directory (os error 2)");
  EXPECT_TRUE(gone(p1));
  EXPECT_EQ(slot_pid(mcp), -1);
  EXPECT_EQ(stop_servers(mcp, widget), "No servers were running");
}

// The widget start checks its folder before it touches the slot, so a refusal leaves the running
// child in place, unlike a failed spawn of the MCP server.
TEST(SingleSlot, WidgetServer) {
  FakePrograms fake;
  TempDir with, without;
  fs::create_directories(with / "src/widgets");
  fs::create_directories(without / "src");
  ChildSlot mcp, widget;
  auto r = start_widget_server(widget, with.str(), 5173);
  ASSERT_TRUE(r.ok()) << r.error();
  pid_t pid = pid_after(r.value(), "Widget server started on port 5173 with PID: ");
  // The whole record is compared, down to stdin: this child reads /dev/null where the MCP server
  // gets a pipe.
  EXPECT_EQ(fake.record_of("npm", pid),
            "arg=run\narg=dev\narg=--\narg=-p\narg=5173\ncwd=" + with.str() + "/src/widgets\nstdin=/dev/null\n");

  // No widgets folder: refused before anything is touched.
  auto missing = start_widget_server(widget, without.str(), 3001);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Widgets directory not found");
  EXPECT_TRUE(process_alive(pid));
  EXPECT_EQ(slot_pid(widget), pid);

  // Port 0 is passed on like any other number, and this start replaces the child on 5173 in the
  // same slot.
  pid_t p2 =
      pid_after(start_widget_server(widget, with.str(), 0).value(), "Widget server started on port 0 with PID: ");
  EXPECT_TRUE(gone(pid));
  EXPECT_NE(fake.record_of("npm", p2).find("arg=-p\narg=0\n"), std::string::npos);
  EXPECT_EQ(stop_servers(mcp, widget), "Stopped: Widget server");
  EXPECT_TRUE(gone(p2));
}

TEST(SingleSlot, StopNamesBothAndChildrenThatExitedByThemselves) {
  FakePrograms fake;
  TempDir proj;
  fs::create_directories(proj / "src/widgets");
  ChildSlot mcp, widget;
  pid_t m = pid_after(start_mcp_server(mcp, proj.str()).value(), "MCP server started with PID: ");
  pid_t w =
      pid_after(start_widget_server(widget, proj.str(), 4000).value(), "Widget server started on port 4000 with PID: ");
  EXPECT_EQ(stop_servers(mcp, widget), "Stopped: MCP server, Widget server");
  EXPECT_TRUE(gone(m));
  EXPECT_TRUE(gone(w));

  // Scripts started from here on inherit FAKE_EXIT and end right after writing their record.
  ScopedEnv quick("FAKE_EXIT", "1");
  pid_t e = pid_after(start_mcp_server(mcp, proj.str()).value(), "MCP server started with PID: ");
  // Called for its wait alone: once the record exists, the script is known to have run under this
  // PID before it ended.
  fake.record_of("npx", e);
  EXPECT_TRUE(gone(e));  // exited; still in its slot
  EXPECT_EQ(slot_pid(mcp), e);
  EXPECT_EQ(stop_servers(mcp, widget), "Stopped: MCP server");
  EXPECT_EQ(stop_servers(mcp, widget), "No servers were running");
}

// PATH holds one empty folder, so no program can be found. Creating src/widgets gets the widget
// start past its folder check and rules out the working folder as the cause of os error 2.
TEST(SingleSlot, ProgramsNotFound) {
  TempDir empty, proj;
  fs::create_directories(proj / "src/widgets");
  ScopedEnv path("PATH", empty.str());
  ChildSlot mcp, widget;
  EXPECT_EQ(start_mcp_server(mcp, proj.str()).error(),
            "Failed to start MCP server: No such file or directory (os error 2)");
  EXPECT_EQ(start_widget_server(widget, proj.str(), 1).error(),
            "Failed to start widget server: No such file or directory (os error 2)");
  EXPECT_EQ(open_external_url("https://example.com").error(),
            "Failed to open URL: No such file or directory (os error 2)");
  EXPECT_EQ(open_in_finder(proj.str()).error(), "Failed to open file manager: No such file or directory (os error 2)");
}

TEST(Opener, SchemeCheck) {
  const std::map<std::string, bool> cases = {
      {"https://example.com/path?q=1", true},
      {"http://127.0.0.1:3000/", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"mailto:someone@example.com", true},
      {"tel:+441234", true},
      {"file:///etc/passwd", false},
      {"/etc/passwd", false},
      {"-h", false},
      {"--manual", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com", false},
      {"quillory://auth?token=x", false},
      {"", false},
      {":", false},
      {"https", false},
      {" https://example.com", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(is_openable_url(url), ok) << url;
}

TEST(Opener, HandsOneArgumentToTheOpenerAndDoesNotWait) {
  FakePrograms fake;
  ScopedEnv quick("FAKE_EXIT", "1");
  TempDir folder;
  // A shell would split this at the space and the &, and expand $HOME. The record must show it
  // unchanged as one argument.
  const std::string url = "https://example.com/a b?x=1&y=$HOME";
  EXPECT_EQ(quillory::testing::call("open_external_url", {{"url", url}}), "ok:null");
  fs::create_directories(folder.path / "sub");
  // The path leads back to the folder itself, and the opener must receive the resolved form. The
  // sub folder is created first so that the ".." step exists on disk.
  EXPECT_EQ(quillory::testing::call("open_in_finder", {{"path", folder.str() + "/./sub/.."}}), "ok:null");
  ASSERT_TRUE(eventually([&] { return fake.records("xdg-open").size() == 2; }));
  auto recs = fake.records("xdg-open");
  // Sorting by text puts the folder first: "arg=/" comes before "arg=h" because '/' is lower than
  // 'h'.
  std::sort(recs.begin(), recs.end());
  EXPECT_EQ(recs[0].substr(0, recs[0].find("cwd=")), "arg=" + fs::canonical(folder.path).string() + "\n");
  EXPECT_EQ(recs[1].substr(0, recs[1].find("cwd=")), "arg=" + url + "\n");

  for (const char* refused : {"file:///etc/passwd", "-h", "/etc/passwd"})
    EXPECT_EQ(quillory::testing::call("open_external_url", {{"url", refused}}),
              "err:Failed to open URL: only http, https, mailto and tel URLs can be opened")
        << refused;
  // The opener would read "-h" as its option; a relative path has no meaning for our working folder.
  for (const std::string refused : {"-h", "--manual", "relative/folder", ""})
    EXPECT_EQ(quillory::testing::call("open_in_finder", {{"path", refused}}),
              "err:Failed to open file manager: the path must be absolute: " + refused)
        << refused;
  // A refused call must start no opener. Absence cannot be polled for, so a stray script gets 50
  // ms to write its record before the count is checked to be still 2.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(fake.records("xdg-open").size(), 2u);
}
