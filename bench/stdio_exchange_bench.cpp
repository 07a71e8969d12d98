// The native stdio exchange alone: one tools/call "echo" through
// mcp_send_message to the benchmarks' SDK server, for a 200 B and a 64 KiB
// text. The anchor is the same request line sent to a raw pipe echo (a node
// process that writes each line back): the physical limit of a line exchange.
// The "[MCP TX]"/"[MCP RX]" lines are part of the cost; scripts/bench drops
// them from the output.
#include <benchmark/benchmark.h>

#include <string>

#include "common/allocator.h"
#include "common/process.h"
#include "mcp/stdio_connection.h"

namespace {

using namespace quillory;
using namespace quillory::mcp;

const std::string kRepo = QUILLORY_SOURCE_DIR;
// The exchange as the program runs it, with the program's allocator settings.
[[maybe_unused]] const bool kTuned = (tune_allocator(), true);

struct Peer {
  Locked<McpConnectionMap> infos;
  Locked<StdioConnectionMap> conns;
  std::string id;

  explicit Peer(const std::vector<std::string>& args) {
    ReaderShares shares{std::make_shared<Locked<LogStore>>(), std::make_shared<Locked<DiscoveryMap>>(), nullptr};
    auto r = mcp_connect_stdio({infos, conns}, {"bench", "node", args, std::nullopt, {}}, shares);
    if (r.ok()) id = r.value();
  }
  ~Peer() { mcp_disconnect({infos, conns}, id); }
  Result<ojson> send(const std::string& method, json params) {
    return mcp_send_message(conns, {id, method, std::move(params), std::nullopt});
  }
};

Peer& sdk_server() {
  static Peer* p = [] {
    auto* peer = new Peer({kRepo + "/tests/fixtures/mcp/bench-server.mjs"});
    json init = {{"protocolVersion", "2025-06-18"},
                 {"capabilities", json::object()},
                 {"clientInfo", {{"name", "bench"}, {"version", "1"}}}};
    (void)peer->send("initialize", init);
    (void)peer->send("notifications/initialized", nullptr);
    return peer;
  }();
  return *p;
}

Peer& pipe_echo() {
  static Peer* p = new Peer({kRepo + "/bench/lib/pipe-echo.mjs"});
  return *p;
}

json echo_params(size_t bytes) { return {{"name", "echo"}, {"arguments", {{"text", std::string(bytes, 'x')}}}}; }

void run(benchmark::State& state, Peer& peer, const std::string& method) {
  const json params = echo_params(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto r = peer.send(method, params);
    // The pipe echo answers with the request itself: a "method" member and no result.
    if (!r.ok()) {
      state.SkipWithError(r.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(r);
  }
}

void BM_ExchangeSdkServer(benchmark::State& state) { run(state, sdk_server(), "tools/call"); }
void BM_AnchorPipeEcho(benchmark::State& state) { run(state, pipe_echo(), "tools/call"); }

BENCHMARK(BM_ExchangeSdkServer)->Arg(200)->Arg(64 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnchorPipeEcho)->Arg(200)->Arg(64 * 1024)->Unit(benchmark::kMicrosecond);

}  // namespace
