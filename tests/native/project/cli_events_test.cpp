/*
 * Checks how output of child processes becomes events for the page: the JSON form of the records,
 * the emitters, the choice of stream type, the splitting of bytes into lines, and the runner that
 * joins these for a real node process. Bytes from a child's pipes are cut into lines, and each
 * line goes to a callback together with the stream it came from. The sink built on a recording
 * handle turns them into the events the tests read back.
 */
#include "project/cli_events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "project/child_runner.h"
#include "project/node_test_util.h"

namespace quillory::project {
namespace {

using testing::Recorded;
using testing::RecordingHandle;

// Registered during static initialization, so the environment is in place before the first test
// runs. GoogleTest takes ownership of the object and deletes it.
[[maybe_unused]] auto* const kEnv = ::testing::AddGlobalTestEnvironment(new testing::ProjectTestEnvironment);

TEST(CliEvents, RecordsKeepFieldOrderAndTypes) {
  EXPECT_EQ(dump_safe(to_ojson(CliOutputLine{"hi", "stdout", 1700000000123ull})),
            R"({"line":"hi","stream_type":"stdout","timestamp":1700000000123})");
  EXPECT_EQ(dump_safe(to_ojson(ProgressPayload{"download", 10, "Downloading Node.js..."})),
            R"({"stage":"download","progress":10.0,"message":"Downloading Node.js..."})");
  // Non-finite progress is null; a float keeps its own shortest decimal form.
  EXPECT_EQ(to_ojson(ProgressPayload{"x", std::numeric_limits<float>::quiet_NaN(), ""})["progress"], nullptr);
  EXPECT_EQ(dump_safe(to_ojson(ProgressPayload{"x", 59.99999f, ""})["progress"]), "59.99999");
  // Widened to double, 0.1f would print as 0.10000000149011612, so the float has to be shortened
  // before it becomes a JSON number.
  EXPECT_EQ(dump_safe(to_ojson(ProgressPayload{"x", 0.1f, ""})["progress"]), "0.1");
}

TEST(CliEvents, EmittersSendTheirEventsAndNeverFail) {
  auto rec = std::make_shared<RecordingHandle>();
  AppHandle h = rec;
  // The two clock readings enclose the emit calls, so the timestamp can be checked without knowing
  // its exact value.
  uint64_t before = now_millis();
  emit_cli_line(h, "line one", "stderr");
  emit_cli_info(h, "");
  emit_npm_install_progress(h, "Installing...", std::numeric_limits<float>::infinity());
  uint64_t after = now_millis();
  auto ev = rec->events();
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].event, "cli-output");
  EXPECT_EQ(ev[0].payload["line"], "line one");
  EXPECT_EQ(ev[0].payload["stream_type"], "stderr");
  ASSERT_TRUE(ev[0].payload["timestamp"].is_number_unsigned());
  EXPECT_GE(ev[0].payload["timestamp"].get<uint64_t>(), before);
  EXPECT_LE(ev[0].payload["timestamp"].get<uint64_t>(), after);
  EXPECT_EQ(ev[1].payload["line"], "");
  EXPECT_EQ(ev[1].payload["stream_type"], "info");
  EXPECT_EQ(ev[2].event, "npm-install-progress");
  EXPECT_EQ(ev[2].payload, (json{{"stage", "install"}, {"progress", nullptr}, {"message", "Installing..."}}));

  // No handle at all (nobody listening) is no failure of the job.
  emit_cli_line(nullptr, "lost", "info");
  // Unlike the line emitter, this one returns a result, so a caller that cares can tell that
  // nobody received the event.
  EXPECT_FALSE(emit_progress(nullptr, "nodejs-download-progress", {}).ok());
}

TEST(CliEvents, StreamTypesAreCaseSensitive) {
  struct Case {
    const char* line;
    const char* plain;
    const char* install;
  } cases[] = {
      {"npm ERR! ERROR only in capitals", "stderr", "stderr"},
      {"TypeError: boom", "error", "error"},
      {"an error happened", "error", "error"},
      {"npm warn deprecated; Error too", "error", "warn"},
      {"WARN in capitals", "stderr", "stderr"},
      {"nothing special", "stderr", "stderr"},
      {"", "stderr", "stderr"},
  };
  // Both spellings "error" and "Error" match, but not all capitals. The two functions differ on a
  // line holding both words: "npm warn deprecated; Error too" is an error in general, but a
  // warning during an install.
  for (const auto& c : cases) {
    EXPECT_EQ(stderr_stream_type(c.line), c.plain) << c.line;
    EXPECT_EQ(install_stderr_stream_type(c.line), c.install) << c.line;
  }
}

TEST(LineSplitter, SplitsAcrossChunksAndKeepsLongLinesWhole) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  } cases[] = {
      {{"a\nb\n"}, {"a", "b"}},
      {{"a\r\n", "\r\n"}, {"a", ""}},
      {{"par", "tial\nla", "st"}, {"partial", "last"}},  // unterminated last line still comes
      {{"x\r"}, {"x"}},
      {{"cr\rinside\n"}, {"cr\rinside"}},
      {{"ok\n", "bad \xff\xfe\n", "after\n"}, {"ok", "after"}},  // invalid UTF-8 skipped, reading goes on
      {{"\n\n"}, {"", ""}},
      {{}, {}},
      {{std::string(100000, 'z') + "\n"}, {std::string(100000, 'z')}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    LineSplitter s([&](const std::string& l) { got.push_back(l); });
    for (const auto& ch : c.chunks) s.feed(ch);
    // Needed for a last line without a newline: "par", "tial\nla", "st" gives "partial" while
    // feeding, and "last" only comes out here. A carriage return is dropped at the end of a line
    // but kept inside it.
    s.finish();
    EXPECT_EQ(got, c.lines);
  }
}

SpawnOptions node_script(const std::string& js) {
  SpawnOptions o;
  o.program = "node";
  o.args = {"-e", js};
  // With no input attached, a script that reads stdin would see its end at once instead of waiting
  // for the test's own terminal.
  o.in = Stdio::Null;
  return o;
}

TEST(ChildRunner, StreamsBothPipesWithTypes) {
  auto rec = std::make_shared<RecordingHandle>();
  std::string js = R"(
    process.stdout.write('out one\r\nout two\n');
    process.stderr.write('an Error here\nplain\nbad \xff line\n'.replace('\xff', ''));
    process.stderr.write(Buffer.from([0x62, 0xff, 0x0a]));
    process.stdout.write('tail without newline');
  )";
  auto r = run_streaming(node_script(js), cli_output_sink(rec));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), 0);
  // The streams are compared separately, because the order in which lines from two pipes arrive
  // relative to each other is not fixed.
  std::vector<std::pair<std::string, std::string>> out, err;
  for (const auto& e : rec->events()) {
    auto pair = std::make_pair(e.payload["line"].get<std::string>(), e.payload["stream_type"].get<std::string>());
    (pair.second == "stdout" ? out : err).push_back(pair);
  }
  EXPECT_EQ(out, (std::vector<std::pair<std::string, std::string>>{
                     {"out one", "stdout"}, {"out two", "stdout"}, {"tail without newline", "stdout"}}));
  // The script removes \xff from the third line itself, which leaves two spaces in "bad  line".
  // The raw bytes 62 ff 0a form a line that is not valid UTF-8, so it is skipped and three entries
  // remain.
  EXPECT_EQ(err, (std::vector<std::pair<std::string, std::string>>{
                     {"an Error here", "error"}, {"plain", "stderr"}, {"bad  line", "stderr"}}));
}

TEST(ChildRunner, LargeStderrBeforeStdoutClosesCompletes) {
  // 200 KiB on stderr (far past a pipe's 64 KiB) before stdout is written and closed.
  std::string js = R"(
    const fs = require('fs');
    for (let i = 0; i < 2000; i++) fs.writeSync(2, 'e'.repeat(99) + '\n');
    fs.writeSync(2, 'x'.repeat(300000) + '\n');
    fs.writeSync(1, 'done\n');
    process.exit(3);
  )";
  size_t err_lines = 0, longest = 0;
  std::vector<std::string> out;
  // Both pipes must be drained together: a runner that read stdout to its end first would wait
  // forever, with the child blocked on a full stderr pipe.
  auto r = run_streaming(node_script(js), [&](OutStream s, const std::string& line) {
    if (s == OutStream::Stderr) {
      ++err_lines;
      longest = std::max(longest, line.size());
    } else {
      out.push_back(line);
    }
  });
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), 3);
  // The 2000 short lines plus the one with 300000 characters, which must arrive whole.
  EXPECT_EQ(err_lines, 2001u);
  EXPECT_EQ(longest, 300000u);
  EXPECT_EQ(out, std::vector<std::string>{"done"});
}

TEST(ChildRunner, FeedsStdinAndReportsStartFailures) {
  std::vector<std::string> out;
  auto o =
      node_script("process.stdin.on('data', d => process.stdout.write('got ' + JSON.stringify(String(d)) + '\\n'));");
  // The given text replaces the empty input set by node_script. The pipe must also be closed after
  // writing, since the script keeps listening until its input ends and the run would not finish.
  auto r = run_streaming(o, [&](OutStream, const std::string& l) { out.push_back(l); }, {.stdin_text = "\n"});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(out, std::vector<std::string>{R"(got "\n")"});

  SpawnOptions missing;
  missing.program = "quillory-no-such-program";
  auto bad = run_streaming(missing, [](OutStream, const std::string&) {});
  // A program that cannot be started gives an error with the system's text, whereas one that ran
  // and failed gives its exit code as a normal value.
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quillory::project
