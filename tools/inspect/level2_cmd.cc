// inspect level2 [--time] PATH...: ingests Level II data through the application's decode path
// and prints the decoded volume as one JSON document. A PATH is a chunk file, a directory of
// chunks (taken in name order) or a whole archive file (cut into the chunks the feed would send).
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

namespace hv::inspect {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Input {
  std::vector<std::vector<std::uint8_t>> files;  // keeps the bytes the chunks point into
  std::vector<std::span<const std::uint8_t>> chunks;
  std::vector<int> sequences;
};

std::vector<std::uint8_t> readFile(const fs::path& p) {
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
      in.files.push_back(readFile(n));
      in.chunks.push_back(in.files.back());
      in.sequences.push_back(sequenceOf(n.filename().string()).value_or(int(in.chunks.size())));
    }
    return true;
  }
  if (!fs::is_regular_file(path, ec)) return false;
  in.files.push_back(readFile(path));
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

struct Run {
  RadarStores stores;
  std::string site;
  std::optional<std::string> error;
  int radials = 0;
  double inflateMs = 0, decodeMs = 0;
};

void ingestAll(const Input& in, Run& run) {
  const auto moments = allMoments();
  std::set<SweepKey> wanted;
  for (int cut = 1; cut <= 32; ++cut) {
    for (const auto& m : moments) wanted.insert({cut, m});
  }
  ByteBuffer recycled;
  for (std::size_t i = 0; i < in.chunks.size(); ++i) {
    try {
      const auto t0 = Clock::now();
      InflatedChunk inflated = inflateChunk(in.chunks[i], std::move(recycled));
      const auto t1 = Clock::now();
      DecodedChunk decoded = decodeBody(std::move(inflated), moments);
      if (run.site.empty()) {
        if (decoded.header) run.site = decoded.header->site;
        else if (!decoded.radials.empty()) run.site = decoded.radials.front().site;
      }
      if (!run.site.empty()) {
        SweepStore& store = run.stores.forSite(run.site);
        if (store.wanted().empty()) store.want(wanted);
        run.stores.ingest(run.site, decoded, false, std::nullopt, in.sequences[i]);
      }
      const auto t2 = Clock::now();
      run.radials += int(decoded.radials.size());
      run.inflateMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
      run.decodeMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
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

int runLevel2(const std::vector<std::string>& args) {
  bool timing = false;
  Input in;
  for (const auto& a : args) {
    if (a == "--time") {
      timing = true;
    } else if (!collect(a, in)) {
      std::fprintf(stderr, "cannot read %s\n", a.c_str());
      return 2;
    }
  }
  if (in.chunks.empty()) {
    std::fprintf(stderr, "usage: inspect level2 [--time] PATH...\n");
    return 2;
  }
  Run run;
  ingestAll(in, run);
  auto out = report(run);
  if (timing) {
    double bestInflate = run.inflateMs, bestDecode = run.decodeMs;
    for (int i = 1; i < 5; ++i) {
      Run again;
      ingestAll(in, again);
      bestInflate = std::min(bestInflate, again.inflateMs);
      bestDecode = std::min(bestDecode, again.decodeMs);
    }
    out["inflateMs"] = std::round(bestInflate * 100) / 100;
    out["decodeMs"] = std::round(bestDecode * 100) / 100;
  }
  std::cout << out.dump(1) << '\n';
  return run.error ? 1 : 0;
}

const Registration level2{{"level2", "[--time] PATH...  (chunk files, chunk directories or archive files)", runLevel2}};

}  // namespace
}  // namespace hv::inspect
