// The page's message on its way to a server, on the program's side alone:
// the call text the page's relay posts read, the command's arguments taken
// from it as the dispatcher takes them, and the request line written. A
// tools/call of one 200 B or 64 KiB text, and one whose arguments are 5,000
// small objects (about 1 MB of members, where building the tree counts most).
// The anchor is the same text read alone.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>

#include "lib/dispatcher.h"
#include "mcp/jsonrpc.h"
#include "shell/page_message.h"

namespace {

using namespace quillory;

std::string call_text(const std::string& arguments) {
  return R"({"id":7,"cmd":"mcp_send_message","args":{"connectionId":"c","method":"tools/call","params":{"name":"echo","arguments":)" +
         arguments + R"(},"id":"r1"}})";
}

std::string text_arguments(size_t bytes) { return R"({"text":")" + std::string(bytes, 'x') + R"("})"; }

std::string object_arguments() {
  std::string rows;
  for (int i = 0; i < 5000; ++i) {
    if (i) rows += ',';
    rows += R"({"path":"/home/dev/project/src/file)" + std::to_string(i) +
            R"(.ts","edits":[{"oldText":"const a = 1;","newText":"const a = 2;"}],"dryRun":false,"line":)" +
            std::to_string(i) + R"(,"note":"a change that keeps its members in the order the form gave them"})";
  }
  return R"({"rows":[)" + rows + "]}";
}

const std::string& payload(int which) {
  static const std::string small = call_text(text_arguments(200));
  static const std::string large = call_text(text_arguments(64 * 1024));
  static const std::string objects = call_text(object_arguments());
  return which == 0 ? small : which == 1 ? large : objects;
}

std::span<const lib::ArgSpec> send_args() {
  for (const auto& row : lib::command_table())
    if (row.name == "mcp_send_message") return row.args.view();
  return {};
}

void BM_PageCallToRequestLine(benchmark::State& state) {
  const std::string& text = payload(static_cast<int>(state.range(0)));
  const auto specs = send_args();
  for (auto _ : state) {
    auto call = shell::read_page_call(text);
    auto args = lib::Args::read("mcp_send_message", specs, call.value().args, false);
    mcp::JsonRpcRequest request{"2.0", json("r1"), args.value().str("method"), args.value().opt_json("params")};
    auto line = mcp::write_request(std::move(request));
    benchmark::DoNotOptimize(line);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_AnchorReadCallText(benchmark::State& state) {
  const std::string& text = payload(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto call = shell::read_page_call(text);
    benchmark::DoNotOptimize(call);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// 0: 200 B of text, 1: 64 KiB of text, 2: 5,000 objects.
BENCHMARK(BM_PageCallToRequestLine)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnchorReadCallText)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
