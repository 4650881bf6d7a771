// inspect level2 [--time] [--site-at LAT,LON] PATH...: ingests Level II data through the
// application's decode path and prints the decoded volume as one JSON document, with the radar
// position its sweeps use. A PATH is a chunk file, a directory of chunks (taken in name order) or
// a whole archive file (cut into the chunks the feed would send). --site-at gives the site's known
// position, which the radar's own is checked against. --time adds the medians of five
// interleaved repeats of plain libbz2 on the same records and of the ingest into a new store, on
// the thread's CPU clock, and their ratio; and the decoding time of the first ingest, which had no
// dropped sweeps' buffers to reuse. An ingest that fails is not timed.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "app/data/level2/archive_split.h"
#include "app/data/level2/chunk.h"
#include "app/data/level2/radial.h"
#include "app/data/level2/sweep_store.h"
#include "app/data/level2/volume_status.h"
#include "tools/inspect/command.h"
#include "tools/inspect/plain_bzip2.h"

namespace hv::inspect {
namespace {

namespace fs = std::filesystem;

struct Input {
  std::vector<std::vector<std::uint8_t>> files;  // keeps the bytes the chunks point into
  std::vector<std::span<const std::uint8_t>> chunks;
  std::vector<int> sequences;
};

std::vector<std::uint8_t> readVolumeFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Chunk number from a feed name "YYYYMMDD-HHMMSS-NNN-K", else none.
std::optional<int> sequenceOf(const std::string& name) {
  int dashes = 0, value = 0, digits = 0;
  for (char c : name) {
    if (c == '-') {
      if (++dashes == 3) return digits > 0 ? std::optional<int>(value) : std::nullopt;
      continue;
    }
    if (dashes == 2) {
      if (c < '0' || c > '9' || ++digits > 6) return std::nullopt;
      value = value * 10 + (c - '0');
    }
  }
  return std::nullopt;
}

bool collect(const std::string& arg, Input& in) {
  fs::path path(arg);
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(path, ec)) {
      if (e.is_regular_file()) names.push_back(e.path());
    }
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
      in.files.push_back(readVolumeFile(n));
      in.chunks.push_back(in.files.back());
      in.sequences.push_back(sequenceOf(n.filename().string()).value_or(int(in.chunks.size())));
    }
    return true;
  }
  if (!fs::is_regular_file(path, ec)) return false;
  in.files.push_back(readVolumeFile(path));
  const auto name = path.filename().string();
  if (auto seq = sequenceOf(name)) {  // one chunk of a feed
    in.chunks.push_back(in.files.back());
    in.sequences.push_back(*seq);
    return true;
  }
  for (auto chunk : splitArchive(in.files.back())) {
    in.chunks.push_back(chunk);
    in.sequences.push_back(int(in.chunks.size()));
  }
  return true;
}

std::vector<std::string> allMoments() { return {"REF", "VEL", "SW", "ZDR", "PHI", "RHO", "CFP"}; }

// The thread's CPU time: load on a shared machine weighs on every repeat alike.
double threadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Run {
  RadarStores stores;
  std::string site;
  std::optional<std::string> error;
  int radials = 0;
  double inflateMs = 0, decodeMs = 0;
};

void ingestAll(const Input& in, const std::optional<SitePosition>& siteAt, Run& run) {
  const auto moments = allMoments();
  std::set<SweepKey> wanted;
  for (int cut = 1; cut <= 32; ++cut) {
    for (const auto& m : moments) wanted.insert({cut, m});
  }
  ByteBuffer recycled;
  for (std::size_t i = 0; i < in.chunks.size(); ++i) {
    try {
      const double t0 = threadCpuMs();
      InflatedChunk inflated = inflateChunk(in.chunks[i], std::move(recycled));
      const double t1 = threadCpuMs();
      DecodedChunk decoded = decodeBody(std::move(inflated), moments, siteAt);
      if (run.site.empty()) {
        if (decoded.header) run.site = decoded.header->site;
        else if (!decoded.radials.empty()) run.site = decoded.radials.front().site;
      }
      if (!run.site.empty()) {
        SweepStore& store = run.stores.forSite(run.site);
        if (store.wanted().empty()) store.want(wanted);
        run.stores.ingest(run.site, decoded, false, std::nullopt, in.sequences[i]);
      }
      const double t2 = threadCpuMs();
      run.radials += int(decoded.radials.size());
      run.inflateMs += t1 - t0;
      run.decodeMs += t2 - t1;
      recycled = reclaimBytes(decoded);
    } catch (const std::exception& e) {
      run.error = e.what();
      return;
    }
  }
}

nlohmann::ordered_json report(const Run& run) {
  nlohmann::ordered_json out;
  out["site"] = run.site;
  const SweepStore* store = run.stores.find(run.site);
  const auto& pattern = store ? store->pattern() : std::optional<VolumeCoveragePattern>();
  out["vcp"] = pattern ? nlohmann::ordered_json(pattern->number) : nlohmann::ordered_json(nullptr);
  out["volume"] = store && store->volumeId() ? nlohmann::ordered_json(*store->volumeId()) : nullptr;
  auto cuts = nlohmann::ordered_json::array();
  if (pattern) {
    for (const auto& c : pattern->cuts) {
      nlohmann::ordered_json j{{"angle", std::round(c.angle * 1000) / 1000},
                               {"waveform", waveformName(c.waveform)},
                               {"dualPol", c.dualPol}};
      if (c.supplementalOf) j["supplementalOf"] = *c.supplementalOf;
      cuts.push_back(j);
    }
  }
  out["cuts"] = cuts;
  out["radials"] = run.radials;
  auto sweeps = nlohmann::ordered_json::array();
  if (store) {
    for (const auto& [key, s] : store->sweeps()) {
      const auto seen = store->seen().find(key.cut);
      sweeps.push_back({{"elevationNumber", key.cut},
                        {"elevation", std::round(s->elevation() * 1000) / 1000},
                        {"moment", key.moment},
                        {"radials", seen == store->seen().end() ? 0 : seen->second.radials},
                        {"filled", s->filled()},
                        {"gates", s->gates},
                        {"firstGateMeters", s->firstGate},
                        {"gateSpacingMeters", s->gateSpacing},
                        {"bits", s->bits},
                        {"scale", s->scale},
                        {"offset", s->offset}});
    }
  }
  out["sweeps"] = sweeps;
  if (store) {
    const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    const VolumeTracker* tracker = run.stores.findTracker(run.site);
    const VolumeStatus status = tracker ? tracker->assess(*store, UtcInstant(now.time_since_epoch()))
                                        : assessVolume(*store, false, std::nullopt, {}, UtcInstant(now.time_since_epoch()));
    out["status"] = status.describe();
    out["completeness"] = completenessName(status.completeness);
    for (const auto& [key, s] : store->sweeps()) {
      if (!s->constants()) continue;
      out["lat"] = s->constants()->lat;
      out["lon"] = s->constants()->lon;
      break;
    }
  } else {
    out["status"] = nullptr;
  }
  if (run.error) out["error"] = *run.error;
  return out;
}

// "LAT,LON" within the globe, else none.
std::optional<SitePosition> positionArg(const std::string& text) {
  const auto v = parseNumbers(text, 2);
  if (!v || !(std::abs((*v)[0]) <= 90 && std::abs((*v)[1]) <= 180)) return std::nullopt;
  return SitePosition{(*v)[0], (*v)[1]};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double rounded(double ms) { return std::round(ms * 100) / 100; }

// Five repeats, each plain libbz2 on every record and then the whole ingest into a new store.
void addTiming(const Input& in, const std::optional<SitePosition>& siteAt, nlohmann::ordered_json& out) {
  constexpr int kRepeats = 5;
  std::vector<char> buffer(kChunkInflateCap + 1);
  std::vector<double> plain, inflate, decode, ratio;
  for (int i = 0; i < kRepeats; ++i) {
    const double t0 = threadCpuMs();
    plainBzip2(in.chunks, buffer);
    plain.push_back(threadCpuMs() - t0);
    Run again;
    ingestAll(in, siteAt, again);
    inflate.push_back(again.inflateMs);
    decode.push_back(again.decodeMs);
    ratio.push_back((again.inflateMs + again.decodeMs) / plain.back());
  }
  out["plainMs"] = rounded(median(plain));
  out["inflateMs"] = rounded(median(inflate));
  out["decodeMs"] = rounded(median(decode));
  out["ratio"] = std::round(median(ratio) * 1000) / 1000;
}

int runLevel2(const std::vector<std::string>& args) {
  bool timing = false;
  std::optional<SitePosition> siteAt;
  Input in;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto& a = args[i];
    if (a == "--time") {
      timing = true;
    } else if (a == "--site-at") {
      siteAt = i + 1 < args.size() ? positionArg(args[++i]) : std::nullopt;
      if (!siteAt) {
        std::fprintf(stderr, "--site-at takes LAT,LON in degrees\n");
        return 2;
      }
    } else if (!collect(a, in)) {
      std::fprintf(stderr, "cannot read %s\n", a.c_str());
      return 2;
    }
  }
  if (in.chunks.empty()) {
    std::fprintf(stderr, "usage: inspect level2 [--time] [--site-at LAT,LON] PATH...\n");
    return 2;
  }
  // The chunks go through one after another, as a decode worker takes a run of queued chunks.
  setKeptSweepCodesAllowance(kKeptCodesBusy);
  Run run;
  ingestAll(in, siteAt, run);
  auto out = report(run);
  if (timing && run.error) {
    // Every repeat would stop at the same chunk: a part of the ingest against all of libbz2.
    std::fprintf(stderr, "not timed: the ingest failed\n");
  } else if (timing) {
    // The first ingest had no dropped sweeps' buffers to reuse: a site's first volume.
    out["firstDecodeMs"] = rounded(run.decodeMs);
    addTiming(in, siteAt, out);
  }
  std::cout << out.dump(1) << '\n';
  return run.error ? 1 : 0;
}

const Registration level2{
    {"level2", "[--time] [--site-at LAT,LON] PATH...  (chunk files, chunk directories or archive files)", runLevel2}};

}  // namespace
}  // namespace hv::inspect
