// Costs of the runtime and platform building blocks: a task await, a worker-channel round trip,
// what a preference set costs the calling thread (the goal: under 50 us), and the write itself
// (lock, re-read, merge, fsync, rename) that the store's writer does.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <filesystem>

#include "toolkit/platform/file_preference_store.h"
#include "toolkit/runtime/task.h"
#include "toolkit/runtime/worker_channel.h"

namespace {

tk::Task<int> leaf(int v) { co_return v + 1; }

tk::Task<int> chain(int n) {
  int sum = 0;
  for (int i = 0; i < n; ++i) sum += co_await leaf(i);
  co_return sum;
}

void BM_TaskAwait(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tk::runUntilDone(chain(1000)));
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_TaskAwait);

void BM_WorkerChannelRoundTrip(benchmark::State& state) {
  std::size_t got = 0;
  tk::WorkerChannel<std::unique_ptr<int>, std::unique_ptr<int>> channel(
      static_cast<std::size_t>(state.range(0)), [](std::unique_ptr<int> r) { return r; },
      [&](std::unique_ptr<int>) { ++got; });
  for (auto _ : state) {
    got = 0;
    for (int i = 0; i < 256; ++i) channel.post(std::make_unique<int>(i));
    while (got < 256) g_main_context_iteration(nullptr, TRUE);
  }
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_WorkerChannelRoundTrip)->Arg(1)->Arg(4);

// A store of range(0) keys in a scratch directory; `durable` waits for each write.
void preferenceWrites(benchmark::State& state, bool durable) {
  gchar* dir = g_dir_make_tmp("platform-bench-XXXXXX", nullptr);
  {
    auto store = tk::FilePreferenceStore::inFile(std::filesystem::path(dir) / "p.json");
    for (int i = 0; i < state.range(0); ++i) store->setInt("key." + std::to_string(i), i);
    store->flush();
    std::int64_t n = 0;
    for (auto _ : state) {
      benchmark::DoNotOptimize(store->setInt("counter", ++n));
      if (durable) store->flush();
    }
  }
  std::filesystem::remove_all(dir);
  g_free(dir);
}

// The calling thread's share: the view is updated and the change queued; the writer runs
// meanwhile, so its lock and disk work contend with this thread as they would with the UI.
void BM_PreferenceSet(benchmark::State& state) { preferenceWrites(state, false); }
BENCHMARK(BM_PreferenceSet)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_PreferenceDurableWrite(benchmark::State& state) { preferenceWrites(state, true); }
BENCHMARK(BM_PreferenceDurableWrite)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
