// Cost of answering one web-view request from the embedded table: lookup,
// then decompression of the one file asked for.
#include <benchmark/benchmark.h>

#include "shell/web_files.h"

static void BM_ResolveAndDecompressRoot(benchmark::State& state) {
  for (auto _ : state) {
    auto key = quillory::shell::resolve_app_path("/");
    benchmark::DoNotOptimize(quillory::shell::web_file(key));
  }
}
BENCHMARK(BM_ResolveAndDecompressRoot);

static void BM_ResolveMiss(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(quillory::shell::resolve_app_path("/chat/"));
}
BENCHMARK(BM_ResolveMiss);
