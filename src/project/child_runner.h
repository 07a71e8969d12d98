// The one runner for jobs that stream a child's output to the page: stdout
// and stderr are read at the same time and every line is handed on the
// moment it is complete, so neither pipe can fill up and stall the child.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/app_handle.h"
#include "common/process.h"
#include "common/result.h"

namespace quillory::project {

enum class OutStream { Stdout, Stderr };

// Called on the runner's thread, once per line, in the order lines are read.
using LineSink = std::function<void(OutStream, const std::string& line)>;

struct StreamOptions {
  // Written to the child's stdin, which is then closed (a failed write is
  // ignored). Without it stdin is whatever spawn.in says.
  std::optional<std::string> stdin_text;
};

// Spawns `spawn` with stdout and stderr piped, feeds the sink and waits for
// the child. Lines lose "\n" and a "\r" before it; a line of any length is
// kept whole; a last line without "\n" is still handed on; a line that is not
// valid UTF-8 is skipped. Answers the exit code (128+signal when killed), or
// the start failure "{description} (os error {n})".
Result<int> run_streaming(SpawnOptions spawn, const LineSink& sink, const StreamOptions& opts = {});

// Splits a byte stream into lines as run_streaming does; feed() as bytes
// arrive, finish() at end of file. Exposed for the jobs' own tests.
class LineSplitter {
 public:
  explicit LineSplitter(std::function<void(const std::string&)> on_line) : on_line_(std::move(on_line)) {}
  void feed(std::string_view bytes);
  void finish();

 private:
  void deliver(std::string line);
  std::function<void(const std::string&)> on_line_;
  std::string pending_;
};

// A sink that emits "cli-output" lines with the usual stream types: stdout
// lines as "stdout", stderr lines as "error"/"stderr" (with `warn_first`,
// "warn" is tested before that, as the streaming install does).
LineSink cli_output_sink(AppHandle handle, bool warn_first = false);

}  // namespace quillory::project
