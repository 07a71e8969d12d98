// Cost of reading one 50 MB event of short data lines from an event stream:
// fed in 16 KiB network-sized pieces against the same bytes in one call (the
// anchor). The two figures should be close: every byte is scanned once
// however the stream is cut.
#include <benchmark/benchmark.h>

#include <string>

#include "mcp/sse_parser.h"

namespace {

constexpr size_t kEventBytes = size_t{50} << 20;
constexpr size_t kPiece = 16 * 1024;

const std::string& stream_text() {
  static const std::string text = [] {
    const std::string line = "data: " + std::string(40, 'x') + "\n";
    std::string s;
    s.reserve(kEventBytes + line.size() + 1);
    while (s.size() < kEventBytes) s += line;
    s += "\n";
    return s;
  }();
  return text;
}

// The cap is raised above the event's size: this measures the scan, not the refusal.
constexpr size_t kCap = size_t{64} << 20;

void BM_OneCall(benchmark::State& state) {
  const std::string& text = stream_text();
  for (auto _ : state) {
    quillory::mcp::SseStreamParser p(kCap);
    auto events = p.feed(text);
    if (!events || events->size() != 1) state.SkipWithError("the event was not read");
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_OneCall)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Pieces16KiB(benchmark::State& state) {
  const std::string_view text = stream_text();
  for (auto _ : state) {
    quillory::mcp::SseStreamParser p(kCap);
    size_t events = 0;
    for (size_t at = 0; at < text.size(); at += kPiece) {
      auto got = p.feed(text.substr(at, kPiece));
      if (!got) {
        state.SkipWithError("refused");
        break;
      }
      events += got->size();
    }
    if (events != 1) state.SkipWithError("the event was not read");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Pieces16KiB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
