/*
 * Sends commands through the dispatcher and compares each answer as one string, "ok:" plus the
 * JSON value or "err:" plus the message. Some tests use the program's own command table through
 * the shared call helper. Others hand dispatch_in a small private table, whose handlers echo,
 * block, throw or misuse their arguments, to pin down argument reading, the single answer and the
 * thread a command runs on. The last test needs no dispatch: it compares the signature list with
 * the table of handlers. The slow command and its test share a promise through a global pointer,
 * which has to be set before that command is dispatched.
 */
#include "lib/dispatcher.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <stdexcept>
#include <thread>

#include "lib/command_signatures.h"
#include "lib/test_env.h"
#include "shell/config.h"

using namespace quillory;
using namespace quillory::lib;
using quillory::testing::call;

namespace {

// Includes the "err:" prefix, because the result is compared with the whole string the call
// helpers return. For example, bad("url", "t", "why") gives err:invalid args `url` for command
// `t`: why.
std::string bad(std::string_view key, std::string_view cmd, std::string_view reason) {
  return "err:invalid args `" + std::string(key) + "` for command `" + std::string(cmd) + "`: " + std::string(reason);
}

// Echoes what each optional argument read as, so "null" and "absent" can be compared.
Result<ojson> echo_optional(const Args& a) {
  // The expected strings in the optional-argument test list the members in this order, so a member
  // added or moved here must be added or moved there too.
  ojson out;
  out["cwd"] = a.opt_str("cwd") ? ojson(*a.opt_str("cwd")) : ojson("<none>");
  out["env"] = a.opt_map("env") ? ojson(*a.opt_map("env")) : ojson("<none>");
  out["since"] = a.opt_index("sinceIndex") ? ojson(*a.opt_index("sinceIndex")) : ojson("<none>");
  out["id"] = a.opt_json("id") ? ojson(*a.opt_json("id")) : ojson("<none>");
  out["args"] = a.strings("args");
  return out;
}

// Points at a promise owned by the test that runs t_slow. The handler follows the pointer without
// a check, so it must be set first and the promise must outlive the wait. A promise gives out its
// future only once, so each promise serves one t_slow call.
std::promise<void>* g_release_slow = nullptr;

// Each row gives a name, the declared arguments, where the command runs and its handler. t_throws
// lets an exception out of the handler, and t_misuse declares "a" but asks for "b", so both reach
// the dispatcher's handling of faults inside a handler.
const CommandRow kTestRows[] = {
    {"t_optional",
     args(arg::strings("args"), arg::opt_str("cwd"), arg::opt_map("env"), arg::opt_index("sinceIndex"),
          arg::opt_json("id")),
     Runs::Main, echo_optional},
    {"t_task", args(arg::str("url")), Runs::Task, [](const Args& a) { return Result<ojson>(ojson(a.str("url"))); }},
    {"t_slow", args(), Runs::Task,
     [](const Args&) {
       // Holds the task here until the test sets the promise, which makes "still running" a
       // certain state instead of a matter of timing.
       g_release_slow->get_future().wait();
       return Result<ojson>(ojson("slow done"));
     }},
    {"t_main", args(), Runs::Main, [](const Args&) { return Result<ojson>(ojson("main done")); }},
    {"t_throws", args(), Runs::Main, [](const Args&) -> Result<ojson> { throw std::runtime_error("boom"); }},
    {"t_misuse", args(arg::str("a")), Runs::Main, [](const Args& a) { return Result<ojson>(ojson(a.str("b"))); }},
};

// Fit for Runs::Main rows only. The callback writes to locals by reference and they are read as
// soon as dispatch_in returns, so a Runs::Task row could answer too late, into variables that are
// gone.
std::string call_test(const std::string& cmd, const json& args) {
  std::string out = "<no answer>";
  int answers = 0;
  dispatch_in(kTestRows, cmd, args, false, [&](Result<ojson> r) {
    ++answers;
    out = r.ok() ? "ok:" + dump_safe(r.value()) : "err:" + r.error();
  });
  // Catches a second answer as well as a missing one; comparing the text alone would let a
  // repeated identical answer pass.
  EXPECT_EQ(answers, 1) << cmd;
  return out;
}

}  // namespace

// Names are matched exactly, so a capital letter or a trailing space makes a command unknown, and
// the message repeats the name as it was sent.
TEST(Dispatcher, NamesAndArgumentErrors) {
  struct Case {
    std::string cmd;
    json args;
    std::string expected;
  };
  // The start_widget_server cases show the order of the checks. With port 70000 and no
  // projectPath, the missing projectPath is reported, as it is read first. Once it is given, 70000
  // fails as above the u16 maximum, while 65535 passes and the command itself then fails. A 5.0 is
  // refused for its type, although its value is whole.
  const Case cases[] = {
      {"Get_home_dir", json::object(), "err:Command Get_home_dir not found"},
      {"get_home_dir ", json::object(), "err:Command get_home_dir  not found"},
      {"", json::object(), "err:Command  not found"},
      {"browse_directory", json::object(),
       bad("path", "browse_directory", "command browse_directory missing required key path")},
      {"browse_directory",
       {{"path", 5}},
       bad("path", "browse_directory", "invalid type: integer `5`, expected a string")},
      {"browse_directory",
       {{"path", nullptr}},
       bad("path", "browse_directory", "invalid type: null, expected a string")},
      {"browse_directory",
       {{"path", {1}}},
       bad("path", "browse_directory", "invalid type: sequence, expected a string")},
      {"validate_project",
       {{"path", true}},
       bad("path", "validate_project", "invalid type: boolean `true`, expected a string")},
      {"start_widget_server", json::object(),
       bad("projectPath", "start_widget_server", "command start_widget_server missing required key projectPath")},
      {"start_widget_server",
       {{"port", 70000}},
       bad("projectPath", "start_widget_server", "command start_widget_server missing required key projectPath")},
      {"start_widget_server",
       {{"projectPath", "/nonexistent"}, {"port", 70000}},
       bad("port", "start_widget_server", "invalid value: integer `70000`, expected u16")},
      {"start_widget_server",
       {{"projectPath", "/nonexistent"}, {"port", -1}},
       bad("port", "start_widget_server", "invalid value: integer `-1`, expected u16")},
      {"start_widget_server",
       {{"projectPath", "/nonexistent"}, {"port", 5.0}},
       bad("port", "start_widget_server", "invalid type: floating point `5.0`, expected u16")},
      {"start_widget_server",
       {{"projectPath", "/nonexistent"}, {"port", "5173"}},
       bad("port", "start_widget_server", "invalid type: string \"5173\", expected u16")},
      {"start_widget_server",
       {{"projectPath", "/nonexistent"}},
       bad("port", "start_widget_server", "command start_widget_server missing required key port")},
      // Past argument reading: the command's own error.
      {"start_widget_server", {{"projectPath", "/nonexistent"}, {"port", 65535}}, "err:Widgets directory not found"},
      // Extra members, and arguments that are not an object, are ignored.
      {"get_app_version", {{"x", 1}}, "ok:\"3.1.3\""},
      {"get_app_version", json::array({1, 2}), "ok:\"3.1.3\""},
      {"browse_directory", json::array({"/"}),
       bad("path", "browse_directory", "command browse_directory missing required key path")},
      {"is_desktop_app", json::object(), "ok:true"},
      {"get_oauth_redirect_uri", json::object(), "ok:\"quillory://oauth/callback\""},
      {"get_lumbra_port", json::object(), "ok:3000"},
      {"stop_servers", json::object(), "ok:\"No servers were running\""},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.cmd, c.args), c.expected) << c.cmd << " " << c.args.dump();
}

// Settings shows this answer: it must be the version the program is built with.
TEST(Dispatcher, AppVersionIsTheBuiltInConfigurations) {
  auto config = shell::build_app_config();
  // Must stop the test on failure, since the next line reads the version out of the result.
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(call("get_app_version", json::object()), "ok:\"" + config->version + "\"");
}

// The third argument of call marks the payload as bytes. The error arises when an argument is
// read, so a command that declares none still succeeds.
TEST(Dispatcher, BytesPayloadFailsTheFirstArgumentOnly) {
  EXPECT_EQ(call("browse_directory", json::object(), true),
            bad("path", "browse_directory",
                "command browse_directory expected a value for key path but the IPC call used a bytes payload"));
  EXPECT_EQ(call("get_app_version", json::object(), true), "ok:\"3.1.3\"");
}

TEST(Dispatcher, OptionalNullIsTheSameAsAbsent) {
  const std::string none = R"({"cwd":"<none>","env":"<none>","since":"<none>","id":"<none>","args":[]})";
  EXPECT_EQ(call_test("t_optional", {{"args", json::array()}}), "ok:" + none);
  EXPECT_EQ(
      call_test(
          "t_optional",
          {{"args", json::array()}, {"cwd", nullptr}, {"env", nullptr}, {"sinceIndex", nullptr}, {"id", nullptr}}),
      "ok:" + none);
  // Index 0 and an object holding false are values that a careless truth test would take for
  // absent; both have to come through unchanged.
  EXPECT_EQ(
      call_test(
          "t_optional",
          {{"args", {"a", "b"}}, {"cwd", "/w"}, {"env", {{"A", "1"}}}, {"sinceIndex", 0}, {"id", {{"k", false}}}}),
      R"(ok:{"cwd":"/w","env":{"A":"1"},"since":0,"id":{"k":false},"args":["a","b"]})");

  struct Case {
    json args;
    std::string expected;
  };
  // A braced list becomes a JSON object only if each element is a pair that starts with a string.
  // So {{"A", 1}} is an object with member A, while {"a", 1} is an array of two values, whose
  // second element then fails as a non-string. The last case has two bad keys and names args,
  // although echo_optional asks for cwd first: the declared order counts, not the handler's.
  const Case errors[] = {
      {json::object(), bad("args", "t_optional", "command t_optional missing required key args")},
      {{{"args", nullptr}}, bad("args", "t_optional", "invalid type: null, expected a sequence")},
      {{{"args", "x"}}, bad("args", "t_optional", "invalid type: string \"x\", expected a sequence")},
      {{{"args", {"a", 1}}}, bad("args", "t_optional", "invalid type: integer `1`, expected a string")},
      {{{"args", json::array()}, {"cwd", 5}}, bad("cwd", "t_optional", "invalid type: integer `5`, expected a string")},
      {{{"args", json::array()}, {"env", {{"A", 1}}}},
       bad("env", "t_optional", "invalid type: integer `1`, expected a string")},
      {{{"args", json::array()}, {"env", "A=1"}},
       bad("env", "t_optional", "invalid type: string \"A=1\", expected a map")},
      {{{"args", json::array()}, {"sinceIndex", -1}},
       bad("sinceIndex", "t_optional", "invalid value: integer `-1`, expected usize")},
      {{{"args", json::array()}, {"sinceIndex", 1.5}},
       bad("sinceIndex", "t_optional", "invalid type: floating point `1.5`, expected usize")},
      // The first failing key in read order decides.
      {{{"args", 1}, {"cwd", 5}}, bad("args", "t_optional", "invalid type: integer `1`, expected a sequence")},
  };
  for (const auto& c : errors) EXPECT_EQ(call_test("t_optional", c.args), c.expected) << c.args.dump();
}

// An exception that leaves a handler becomes an ordinary error answer with the exception's text.
// call_test also checks that exactly one answer is given on this path.
TEST(Dispatcher, HandlerFaultsStillAnswerOnce) {
  EXPECT_EQ(call_test("t_throws", json::object()), "err:boom");
  EXPECT_EQ(call_test("t_misuse", {{"a", "x"}}), "err:command t_misuse has no argument b of that type");
}

TEST(Dispatcher, TaskReadsItsArgumentsOnItsOwnThread) {
  std::promise<std::pair<std::string, std::thread::id>> answered;
  bool returned = false;
  dispatch_in(kTestRows, "t_task", json::object(), false, [&](Result<ojson> r) {
    // Records the thread that runs the callback. The call lacks its url, so this shows that even
    // an argument error of a task row is answered away from the dispatching thread.
    answered.set_value({r.ok() ? "ok" : r.error(), std::this_thread::get_id()});
  });
  returned = true;
  // Blocks until the callback has delivered, which also keeps the captured locals in place while
  // the task uses them.
  auto [text, thread] = answered.get_future().get();
  EXPECT_TRUE(returned);
  EXPECT_EQ(text, "invalid args `url` for command `t_task`: command t_task missing required key url");
  EXPECT_NE(thread, std::this_thread::get_id());
}

TEST(Dispatcher, SlowTaskDoesNotHoldUpMainThreadCommands) {
  std::promise<void> release;
  // Has to come before the dispatch, as the task may read the pointer at once.
  g_release_slow = &release;
  std::promise<std::string> slow_answer;
  dispatch_in(kTestRows, "t_slow", json::object(), false,
              [&](Result<ojson> r) { slow_answer.set_value(dump_safe(r.value())); });
  // The task is blocked until released; the main-thread command answers meanwhile.
  EXPECT_EQ(call_test("t_main", json::object()), "ok:\"main done\"");
  auto fut = slow_answer.get_future();
  // A wait of zero only asks for the state: timeout here means the slow command had not answered
  // when t_main already had.
  EXPECT_EQ(fut.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  // Lets the handler go on; without it the get below would block for good.
  release.set_value();
  EXPECT_EQ(fut.get(), "\"slow done\"");
}

// A signature says what a command takes and where it runs, and a table row carries the handler.
// Both state the arguments and the thread, so the two lists can drift apart unless they are
// compared.
TEST(Dispatcher, TableAgreesWithTheSignatureList) {
  std::set<std::string_view> names;
  int tasks = 0;
  for (const auto& s : kCommandSignatures) {
    EXPECT_TRUE(names.insert(s.name).second) << "duplicate " << s.name;
    if (s.runs == Runs::Task) ++tasks;
  }
  // A new command changes this total, and the one below too if it runs as a task.
  EXPECT_EQ(names.size(), 56u);
  // Together with the 13 different names checked below, this count fixes the exact set of task
  // commands: one more anywhere in the list fails here.
  EXPECT_EQ(tasks, 13);
  // mcp_send_message waits on its server, packing a project reads all of it
  // and choose_skill_folder waits on the user, so none may hold the window's thread.
  for (const char* t : {"http_proxy", "mcp_connect_http", "mcp_http_send", "mcp_http_disconnect", "mcp_send_message",
                        "install_project_dependencies", "download_nodejs", "create_zandor_project",
                        "install_project_dependencies_streaming", "verify_zandor_project", "generate_from_spec",
                        "prepare_deployment_package", "choose_skill_folder"}) {
    // The name is a string_view, so comparing it with the char pointer compares the text and not
    // the addresses.
    auto it = std::find_if(kCommandSignatures.begin(), kCommandSignatures.end(),
                           [&](const CommandSignature& s) { return s.name == t; });
    ASSERT_NE(it, kCommandSignatures.end()) << t;
    EXPECT_EQ(it->runs, Runs::Task) << t;
  }

  std::set<std::string_view> rows;
  // This goes from rows to signatures: a row without a signature fails, but a signature without a
  // row is not reported. The names listed after the loop are the ones whose rows must be present.
  for (const auto& row : command_table()) {
    EXPECT_TRUE(rows.insert(row.name).second) << "duplicate row " << row.name;
    auto it = std::find_if(kCommandSignatures.begin(), kCommandSignatures.end(),
                           [&](const CommandSignature& s) { return s.name == row.name; });
    ASSERT_NE(it, kCommandSignatures.end()) << "row without a signature: " << row.name;
    EXPECT_TRUE(it->args == row.args) << "arguments differ for " << row.name;
    EXPECT_EQ(it->runs, row.runs) << row.name;
    EXPECT_NE(row.handler, nullptr) << row.name;
  }
  for (const char* mine :
       {"get_home_dir", "browse_directory", "validate_project", "get_csp_mode", "set_csp_mode", "open_in_finder",
        "get_app_version", "is_desktop_app", "get_oauth_redirect_uri", "get_lumbra_port", "open_external_url",
        "start_mcp_server", "start_widget_server", "stop_servers"})
    EXPECT_TRUE(rows.count(mine)) << mine;
}
