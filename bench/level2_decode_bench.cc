// Level II ingest against plain libbz2: a whole real volume fed chunk by chunk (inflate, message
// walk, Message 31 decode, sweep store) and single real chunks, each next to the time libbz2
// alone needs to decompress the same records once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/data/level2/archive_split.h"
#include "app/data/level2/chunk.h"
#include "app/data/level2/radial.h"
#include "app/data/level2/sweep_store.h"
#include "tools/inspect/plain_bzip2.h"

namespace {

namespace fs = std::filesystem;
// Times Level II ingest by path and by stage, so the cost of each step can be set beside what
// libbz2 needs for the same bytes. Volumes are loaded once into a cache and handed out as chunk
// spans, which ingestAll inflates, decodes and stores one after another while passing a single
// byte buffer round. The benchmark bodies differ in what they leave outside the timed loop: the
// store, the inflating or nothing. Registration happens during static initialisation, and files
// are read only once a benchmark runs.
const fs::path kData = fs::path(HV_TEST_DATA_DIR) / "nexrad-level2";

// The spans in chunks point into the buffers held by files, so a Volume is used by reference: a
// copy's spans would still point at the original's bytes.
struct Volume {
  std::vector<std::vector<std::uint8_t>> files;
  std::vector<std::span<const std::uint8_t>> chunks;
};

// A file that can't be opened gives an empty vector, not an error.
std::vector<std::uint8_t> readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Loads on first use and returns the cached entry afterwards. References stay valid as more
// volumes are added, because std::map never moves its nodes. An entry counts as loaded once it has
// chunks.
const Volume& volume(const std::string& name) {
  static std::map<std::string, Volume> cache;
  auto& v = cache[name];
  if (!v.chunks.empty()) return v;
  const fs::path p = kData / name;
  if (fs::is_directory(p)) {
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(p)) names.push_back(e.path());
    // Directory iteration has no defined order, while ingest numbers the chunks by position and
    // siteOf expects the volume header in the first one.
    std::sort(names.begin(), names.end());
    for (const auto& n : names) v.files.push_back(readFile(n));
    for (const auto& f : v.files) v.chunks.push_back(f);
  } else {
    v.files.push_back(readFile(p));
    v.chunks = hv::splitArchive(v.files.back());
  }
  return v;
}

const std::vector<std::string> kAllMoments{"REF", "VEL", "SW", "ZDR", "PHI", "RHO", "CFP"};
const std::vector<std::string> kMapMoments{"REF", "VEL"};

// Asks for cuts 1 to 20 of each moment, whether or not the volume has them: seven moments give 140
// keys, two give 40.
std::set<hv::SweepKey> keysFor(const std::vector<std::string>& moments) {
  std::set<hv::SweepKey> keys;
  for (int cut = 1; cut <= 20; ++cut) {
    for (const auto& m : moments) keys.insert({cut, m});
  }
  return keys;
}

// Feeds the chunks in order and returns the number of radials decoded. The sequence number
// restarts on each call, so the first chunk is always 1.
std::size_t ingestAll(const std::vector<std::span<const std::uint8_t>>& chunks, hv::RadarStores& stores,
                      const std::string& site, const std::vector<std::string>& moments) {
  hv::ByteBuffer recycled;
  std::size_t radials = 0;
  int seq = 0;
  for (auto chunk : chunks) {
    auto decoded = hv::decodeBody(hv::inflateChunk(chunk, std::move(recycled)), moments);
    stores.ingest(site, decoded, false, std::nullopt, ++seq);
    radials += decoded.radials.size();
    // Taking the buffer back comes last, after the store and the count have used the decoded
    // chunk; the next inflateChunk then receives it.
    recycled = hv::reclaimBytes(decoded);
  }
  return radials;
}

// Takes the site from the volume header if the first chunk has one, otherwise from the first
// radial decoded out of that chunk, and falls back to "XXXX" when there is none.
std::string siteOf(const std::string& name) {
  const auto& v = volume(name);
  if (auto h = hv::VolumeHeader::tryRead(v.chunks.front())) return h->site;
  auto d = hv::decodeBody(hv::inflateChunk(v.chunks.front()), kAllMoments);
  return d.radials.empty() ? "XXXX" : d.radials.front().site;
}

void BM_PlainBzip2(benchmark::State& state, const std::string& name) {
  const auto& v = volume(name);
  // Allocated before the loop, so the libbz2 figure contains no allocation of the output.
  std::vector<char> out(hv::kChunkInflateCap + 1);
  for (auto _ : state) benchmark::DoNotOptimize(hv::plainBzip2(v.chunks, out));
}

// Counts only the calling thread's CPU time, so waiting is left out. 2 s and 500,000,000 ns become
// 2000 + 500 = 2500 ms.
double threadCpuMs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Plain libbz2 and the whole ingest (warm store, all moments) run alternately in every
// iteration, each timed on the thread's CPU clock, so load that comes and goes on a shared
// machine weighs on both alike. ratio = ingest / plain.
void BM_IngestOverPlain(benchmark::State& state, const std::string& name) {
  const auto& v = volume(name);
  const std::string site = siteOf(name);
  hv::RadarStores stores;
  stores.forSite(site).want(keysFor(kAllMoments));
  // An untimed pass creates the sweeps, so the first measured iteration already meets a warm
  // store.
  ingestAll(v.chunks, stores, site, kAllMoments);
  std::vector<char> out(hv::kChunkInflateCap + 1);
  double plain = 0, ingest = 0;
  for (auto _ : state) {
    const double t0 = threadCpuMs();
    benchmark::DoNotOptimize(hv::plainBzip2(v.chunks, out));
    const double t1 = threadCpuMs();
    ingestAll(v.chunks, stores, site, kAllMoments);
    const double t2 = threadCpuMs();
    plain += t1 - t0;
    ingest += t2 - t1;
  }
  const double n = double(state.iterations());
  state.counters["plainMs"] = plain / n;
  state.counters["ingestMs"] = ingest / n;
  // Divides the totals instead of averaging each iteration's ratio, so long iterations weigh more:
  // plain 10 and 30 ms with ingest 20 and 30 ms give 50 / 40 = 1.25, not 1.5.
  state.counters["ratio"] = ingest / plain;
}

// Framing and inflating alone, with the buffer handed back each time: what the decoder adds to
// libbz2 before any message is read.
void BM_InflateOnly(benchmark::State& state, const std::string& name) {
  const auto& v = volume(name);
  hv::ByteBuffer recycled;
  for (auto _ : state) {
    for (auto chunk : v.chunks) {
      auto inflated = hv::inflateChunk(chunk, std::move(recycled));
      // Without this hand-back, the next chunk would start from a moved-from buffer.
      recycled = std::move(inflated.bytes);
    }
  }
}

// The store lives across iterations, as a site's store does across volumes: the steady state.
void BM_IngestVolumeWarm(benchmark::State& state, const std::string& name, const std::vector<std::string>* moments) {
  const auto& v = volume(name);
  const std::string site = siteOf(name);
  hv::RadarStores stores;
  stores.forSite(site).want(keysFor(*moments));
  std::size_t radials = ingestAll(v.chunks, stores, site, *moments);  // sweeps exist from here on
  for (auto _ : state) radials = ingestAll(v.chunks, stores, site, *moments);
  state.counters["radials"] = double(radials);
  state.counters["retainedMB"] = double(stores.forSite(site).retainedBytes()) / 1e6;
}

// A store made for each volume: every sweep is allocated and zeroed on the way.
void BM_IngestVolumeCold(benchmark::State& state, const std::string& name, const std::vector<std::string>* moments) {
  const auto& v = volume(name);
  const std::string site = siteOf(name);
  for (auto _ : state) {
    // Declared inside the loop, so building the store, requesting the sweeps and destroying it all
    // count towards the time.
    hv::RadarStores stores;
    stores.forSite(site).want(keysFor(*moments));
    benchmark::DoNotOptimize(ingestAll(v.chunks, stores, site, *moments));
  }
}

// Everything after inflating, alone: the message walk, Message 31 decode and the store writes of a
// whole volume, from already-inflated records. Its share of the ingest is what a noisy machine
// hides in the end-to-end figures.
void BM_DecodeIngestOnly(benchmark::State& state, const std::string& name, const std::vector<std::string>* moments) {
  const auto& v = volume(name);
  const std::string site = siteOf(name);
  std::vector<hv::InflatedChunk> inflated;
  for (auto c : v.chunks) inflated.push_back(hv::inflateChunk(c));
  hv::RadarStores stores;
  stores.forSite(site).want(keysFor(*moments));
  // decodeBody consumes its input, so the runs work on these copies and the inflated originals
  // stay intact for the next refill.
  std::vector<hv::InflatedChunk> copies(inflated.size());
  auto refill = [&] {
    for (std::size_t i = 0; i < inflated.size(); ++i) {
      copies[i].header = inflated[i].header;
      copies[i].ended = inflated[i].ended;
      // run gives each chunk its buffer back, so resizing can normally reuse that memory.
      copies[i].bytes.resize(inflated[i].bytes.size());
      std::memcpy(copies[i].bytes.data(), inflated[i].bytes.data(), inflated[i].bytes.size());
    }
  };
  auto run = [&] {
    int seq = 0;
    for (auto& c : copies) {
      auto decoded = hv::decodeBody(std::move(c), *moments);
      stores.ingest(site, decoded, false, std::nullopt, ++seq);
      c.bytes = hv::reclaimBytes(decoded);
    }
  };
  refill();
  run();  // sweeps exist from here on
  for (auto _ : state) {
    // Each run needs a fresh refill, because the previous one moved the chunks away; the pause
    // keeps the copying out of the figure.
    state.PauseTiming();
    refill();
    state.ResumeTiming();
    run();
  }
}

void BM_DecodeChunk(benchmark::State& state, const std::string& path) {
  const auto bytes = readFile(kData / path);
  hv::ByteBuffer recycled;
  std::size_t radials = 0, inflated = 0;
  for (auto _ : state) {
    auto decoded = hv::decodeBody(hv::inflateChunk(bytes, std::move(recycled)), kAllMoments);
    radials = decoded.radials.size();
    // Read before reclaimBytes takes the buffer out of decoded.
    inflated = decoded.bytes->size();
    recycled = hv::reclaimBytes(decoded);
  }
  // radials holds one iteration's count, and this flag multiplies it by the iterations before
  // dividing by time: 120 radials over 100 iterations in 0.5 s give 24,000 per second.
  // SetBytesProcessed expects a total, hence the explicit multiplication below, and it counts
  // inflated bytes, not compressed ones.
  state.counters["radials/s"] = benchmark::Counter(double(radials), benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(std::int64_t(inflated) * state.iterations());
}

void BM_PlainBzip2Chunk(benchmark::State& state, const std::string& path) {
  const auto bytes = readFile(kData / path);
  // A list of one span, the shape plainBzip2 takes; bytes must outlive it.
  std::vector<std::span<const std::uint8_t>> one{bytes};
  std::vector<char> out(hv::kChunkInflateCap + 1);
  for (auto _ : state) benchmark::DoNotOptimize(hv::plainBzip2(one, out));
}

// Paths relative to kData, which also end up in the benchmark names. volume() reads a folder as a
// set of chunk files and splits a single file into its records.
const char* const kVolumes[] = {
    "chunks/KLOT-20190617-181704",       "chunks/KLOT-20260328-201457",
    "chunks/TORD-20260811-225858",       "archive/KCRP20200101_000431_V06",
    "archive/KDMX20250101_225441_V06",   "archive/KLOT20220317_000842_V06",
    "archive/Level2_KFTG_20150430_1419.ar2v", "repacked/KTLX20190525_222419.bin",
};

const char* const kChunks[] = {
    "chunks/single/Level2_KLBB_single_chunk",
    "records/KDMX20220305_record_01.bin",
    "chunks/KLOT-20260328-201457/20260328-201457-001-S",
};

// Names follow group/kind/path, so a benchmark filter can pick one kind across all volumes or
// everything for one volume. The name string is copied into each registration, but the moment
// lists are passed by address and must live until the benchmarks have run, which their namespace
// scope ensures.
int registerAll() {
  for (const char* v : kVolumes) {
    const std::string n = v;
    benchmark::RegisterBenchmark(("Volume/plainBzip2/" + n).c_str(), BM_PlainBzip2, n)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Volume/ingestOverPlain/" + n).c_str(), BM_IngestOverPlain, n)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(4);
    benchmark::RegisterBenchmark(("Volume/inflateOnly/" + n).c_str(), BM_InflateOnly, n)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Volume/ingestWarmAll/" + n).c_str(), BM_IngestVolumeWarm, n, &kAllMoments)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Volume/ingestWarmRefVel/" + n).c_str(), BM_IngestVolumeWarm, n, &kMapMoments)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Volume/ingestColdAll/" + n).c_str(), BM_IngestVolumeCold, n, &kAllMoments)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Volume/decodeIngestOnlyAll/" + n).c_str(), BM_DecodeIngestOnly, n, &kAllMoments)
        ->Unit(benchmark::kMillisecond);
  }
  for (const char* c : kChunks) {
    const std::string n = c;
    benchmark::RegisterBenchmark(("Chunk/plainBzip2/" + n).c_str(), BM_PlainBzip2Chunk, n)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Chunk/inflateDecode/" + n).c_str(), BM_DecodeChunk, n)->Unit(benchmark::kMillisecond);
  }
  return 0;
}
// Exists for its initialiser, which registers the benchmarks; the value itself carries nothing.
const int registered = registerAll();

}  // namespace
