// The Level II replay of the devserver: retiming the largest recorded KLOT chunk (inflate, patch,
// recompress), and a devserver made from nothing until it answers (no broker).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/devserver/devserver.h"
#include "tools/devserver/level2_retime.h"
#include "toolkit/platform/http_client.h"
#include "toolkit/runtime/task.h"

namespace {

namespace fs = std::filesystem;

std::string largestKlotChunk() {
  std::string best;
  for (const auto& e : fs::directory_iterator(fs::path(HV_SHARED_DATA_DIR) / "nexrad-level2/chunks/KLOT-20260328-201457")) {
    std::ifstream in(e.path(), std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() > best.size()) best = std::move(bytes);
  }
  return best;
}

void BM_RetimeLargestKlotChunk(benchmark::State& state) {
  const std::string chunk = largestKlotChunk();
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(hv::devserver::retimeChunk(bytes, std::chrono::hours(24 * 400), 7));
  }
  state.counters["bytes"] = double(chunk.size());
}
BENCHMARK(BM_RetimeLargestKlotChunk)->Unit(benchmark::kMillisecond);

int statusOf(const std::string& url) {
  tk::HttpClient client;
  auto r = tk::runUntilDone(client.send(tk::HttpRequest::get(url)));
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
    if (statusOf(ds.addresses().level2 + "/nexrad/KLOT/") != 200) state.SkipWithError("no answer");
  }
}
BENCHMARK(BM_DevserverLevel2Directory)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
