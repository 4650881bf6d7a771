// The decode workers end to end on the main loop: one chunk from the decoder's call to its
// decoded sweep in the worker's store and the reply back (the rotation search included), and
// four sites' whole volumes on one worker against four. Wall time: the work runs on the workers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/data/level2/archive_split.h"
#include "app/data/level2/level2_decode_host_pool.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
const fs::path kData = fs::path(HV_TEST_DATA_DIR) / "nexrad-level2";

Bytes readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A chunk set folder, or an archive file cut at its records.
const std::vector<Bytes>& chunks(const std::string& rel) {
  static std::map<std::string, std::vector<Bytes>> cache;
  auto& out = cache[rel];
  if (!out.empty()) return out;
  const fs::path p = kData / rel;
  if (fs::is_directory(p)) {
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(p)) names.push_back(e.path());
    std::sort(names.begin(), names.end());
    for (const auto& n : names) out.push_back(readFile(n));
  } else {
    const Bytes file = readFile(p);
    for (auto c : hv::splitArchive(file)) out.emplace_back(c.begin(), c.end());
  }
  return out;
}

std::set<hv::SweepKey> everyCut() {
  std::set<hv::SweepKey> keys;
  for (int cut = 1; cut <= 20; ++cut) {
    for (const char* m : {"REF", "VEL", "SW", "ZDR", "RHO", "PHI"}) keys.insert({cut, m});
  }
  return keys;
}

template <typename T>
T run(tk::Task<T> task) {
  return tk::runUntilDone(std::move(task));
}

// Chunk `target` of a set, after the chunks before it (not timed). Arg 0: the heaviest I chunk of
// the set; 1: the chunk that closes the first velocity tilt, whose ingest runs the rotation search.
void BM_ChunkToStoredSweep(benchmark::State& state) {
  const auto& set = chunks("chunks/KLOT-20260328-201457");
  std::size_t target = 1;
  if (state.range(0) == 0) {
    for (std::size_t i = 1; i + 1 < set.size(); ++i) {
      if (set[i].size() > set[target].size()) target = i;
    }
  } else {
    hv::Level2DecodeHostPool pool(1);
    auto d = std::move(run(pool.attach("KLOT", everyCut())).value());
    for (std::size_t i = 0; i < set.size(); ++i) {
      if (run(d->ingest(set[i], int(i) + 1)).value().shearSearched > 0) {
        target = i;
        break;
      }
    }
  }
  std::int64_t searched = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto pool = std::make_unique<hv::Level2DecodeHostPool>(1);
    auto d = std::move(run(pool->attach("KLOT", everyCut())).value());
    for (std::size_t i = 0; i < target; ++i) (void)run(d->ingest(set[i], int(i) + 1));
    Bytes bytes = set[target];
    state.ResumeTiming();
    auto r = run(d->ingest(std::move(bytes), int(target) + 1));
    state.PauseTiming();
    if (!r || r->error) state.SkipWithError("ingest failed");
    else searched = r->shearSearched;
    d.reset();
    pool.reset();
    state.ResumeTiming();
  }
  state.counters["chunk"] = double(target + 1);
  state.counters["bytes"] = double(set[target].size());
  state.counters["tiltsSearched"] = double(searched);
}
BENCHMARK(BM_ChunkToStoredSweep)->Arg(0)->Arg(1)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::vector<std::pair<std::string, std::string>>& fourSites() {
  static const std::vector<std::pair<std::string, std::string>> sites{
      {"KLOT", "chunks/KLOT-20260328-201457"},
      {"KCRP", "archive/KCRP20200101_000431_V06"},
      {"KFTG", "archive/Level2_KFTG_20150430_1419.ar2v"},
      {"KTLX", "repacked/KTLX20190525_222419.bin"}};
  return sites;
}

// Sends each site's volume chunk by chunk, all sites at once, and waits for every reply.
std::int64_t feedOnce(const std::vector<std::unique_ptr<hv::Level2Decoder>>& decoders,
                      std::vector<std::vector<Bytes>> copies) {
  std::vector<tk::Task<tk::Result<hv::IngestResult>>> pending;
  std::size_t longest = 0;
  for (const auto& c : copies) longest = std::max(longest, c.size());
  for (std::size_t i = 0; i < longest; ++i) {
    for (std::size_t s = 0; s < copies.size(); ++s) {
      if (i < copies[s].size()) pending.push_back(decoders[s]->ingest(std::move(copies[s][i]), int(i) + 1));
    }
  }
  std::int64_t failed = 0;
  for (auto& t : pending) {
    auto r = run(std::move(t));
    if (!r || r->error) ++failed;
  }
  return failed;
}

// The sites' volumes on `workers` workers; the timer runs from the first send to the last reply.
// Cold: every iteration starts new workers, so every sweep is made in fresh memory, as when the
// application starts or first follows a site. Warm: the workers stay up and have decoded the
// sites before; each iteration empties the sites' stores and decodes the volumes again, as after
// a change of site or of volume pattern. Counters: the workers' CPU time, summed and the busiest
// one's, which load on the machine disturbs less than the wall time.
void feedVolumes(benchmark::State& state, const std::vector<std::pair<std::string, std::string>>& sites, int workers,
                 bool warm) {
  std::vector<std::vector<Bytes>> sets;
  for (const auto& s : sites) sets.push_back(chunks(s.second));
  std::unique_ptr<hv::Level2DecodeHostPool> pool;
  std::vector<std::unique_ptr<hv::Level2Decoder>> decoders;
  auto start = [&] {
    decoders.clear();
    if (pool) pool->dispose();
    pool = std::make_unique<hv::Level2DecodeHostPool>(workers);
    for (const auto& s : sites) decoders.push_back(std::move(run(pool->attach(s.first, everyCut())).value()));
  };
  std::int64_t failed = 0;
  if (warm) {
    start();
    failed += feedOnce(decoders, sets);
  }
  double cpuMs = 0, busiestMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (warm) {
      for (const auto& d : decoders) (void)run(hv::awaitReplyDone(d->host()->send("clear", d->site(), {})));
    } else {
      start();
    }
    auto copies = sets;
    std::vector<double> before;
    for (const auto& h : pool->hosts()) before.push_back(std::chrono::duration<double, std::milli>(h->workerCpuTime()).count());
    state.ResumeTiming();
    failed += feedOnce(decoders, std::move(copies));
    state.PauseTiming();
    double busiest = 0;
    for (std::size_t i = 0; i < pool->hosts().size(); ++i) {
      const double used = std::chrono::duration<double, std::milli>(pool->hosts()[i]->workerCpuTime()).count() - before[i];
      cpuMs += used;
      busiest = std::max(busiest, used);
    }
    busiestMs += busiest;
    state.ResumeTiming();
  }
  decoders.clear();
  pool->dispose();
  const double n = double(state.iterations());
  std::size_t sent = 0;
  for (const auto& s : sets) sent += s.size();
  state.counters["chunks"] = double(sent);
  state.counters["failedChunks"] = double(failed);
  state.counters["workerCpuMs"] = cpuMs / n;
  state.counters["busiestWorkerCpuMs"] = busiestMs / n;
  state.counters["cores"] = double(std::thread::hardware_concurrency());
}

// Four sites' volumes on Arg 0 workers; Arg 1: warm workers (1) or new ones (0).
void BM_FourSitesVolumes(benchmark::State& state) {
  feedVolumes(state, fourSites(), int(state.range(0)), state.range(1) != 0);
}
BENCHMARK(BM_FourSitesVolumes)
    ->ArgsProduct({{1, 4}, {0, 1}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One of the four sites alone on one worker, cold or warm: with a site's chunks held to one worker, four
// workers can never finish before the slowest site does alone.
void BM_OneSiteVolume(benchmark::State& state) {
  const auto& site = fourSites()[std::size_t(state.range(0))];
  state.SetLabel(site.first);
  feedVolumes(state, {site}, 1, state.range(1) != 0);
}
BENCHMARK(BM_OneSiteVolume)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
