// The Level II replay of the devserver: retiming the largest recorded KLOT chunk (inflate, patch,
// recompress), and a devserver made from nothing until it answers (no broker).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "tools/devserver/devserver.h"
#include "tools/devserver/level2_retime.h"
#include "toolkit/platform/http_client.h"
#include "toolkit/runtime/task.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> klotChunks() {
  std::vector<std::string> all;
  for (const auto& e : fs::directory_iterator(fs::path(HV_TEST_DATA_DIR) / "nexrad-level2/chunks/KLOT-20260328-201457")) {
    std::ifstream in(e.path(), std::ios::binary);
    all.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return all;
}

std::string largestKlotChunk() {
  auto all = klotChunks();
  return *std::max_element(all.begin(), all.end(), [](auto& a, auto& b) { return a.size() < b.size(); });
}

std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void BM_RetimeLargestKlotChunk(benchmark::State& state) {
  const std::string chunk = largestKlotChunk();
  for (auto _ : state) {
    benchmark::DoNotOptimize(hv::devserver::retimeChunk(bytesOf(chunk), std::chrono::hours(24 * 400), 7));
  }
  state.counters["bytes"] = double(chunk.size());
}
BENCHMARK(BM_RetimeLargestKlotChunk)->Unit(benchmark::kMillisecond);

// The typical chunk: one iteration retimes every chunk of the recorded volume once; the time per
// chunk is the iteration's time over the chunk count.
void BM_RetimeEveryKlotChunk(benchmark::State& state) {
  const auto chunks = klotChunks();
  for (auto _ : state) {
    for (const auto& c : chunks) {
      benchmark::DoNotOptimize(hv::devserver::retimeChunk(bytesOf(c), std::chrono::hours(24 * 400), 7));
    }
  }
  state.counters["chunks"] = double(chunks.size());
  // Shown as the time per chunk.
  state.counters["per_chunk"] = benchmark::Counter(
      double(chunks.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RetimeEveryKlotChunk)->Unit(benchmark::kMillisecond);

int statusOf(const std::string& url, const std::string& token = {}) {
  tk::HttpClient client;
  auto request = tk::HttpRequest::get(url);
  if (!token.empty()) request.header("Authorization", "Bearer " + token);
  auto r = tk::runUntilDone(client.send(std::move(request)));
  return r ? r->status : 0;
}

// Constructed until the control origin answers.
void BM_DevserverReady(benchmark::State& state) {
  for (auto _ : state) {
    hv::devserver::Devserver ds;
    if (statusOf(ds.addresses().control + "/addresses") != 200) state.SkipWithError("no answer");
  }
}
BENCHMARK(BM_DevserverReady)->Unit(benchmark::kMillisecond)->Iterations(10);

// Constructed until the Level II directory answers: the data folder read and the first chunks
// retimed, all off the main context.
void BM_DevserverLevel2Directory(benchmark::State& state) {
  for (auto _ : state) {
    hv::devserver::Devserver ds;
    // A site's listing is served to signed-in users only.
    const std::string token = ds.signIn().mint(4242)["access_token"];
    if (statusOf(ds.addresses().level2 + "/nexrad/KLOT/", token) != 200) state.SkipWithError("no answer");
  }
}
BENCHMARK(BM_DevserverLevel2Directory)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
