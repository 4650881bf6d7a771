// `couplets`: runs the rotation search over real Level II files (whole volumes, chunks in order,
// or a directory of chunks taken in name order) and prints the couplets it found, per volume, as
// JSON.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "app/data/level2/chunk.h"
#include "app/data/level2/radial.h"
#include "app/data/level2/shear_store.h"
#include "tools/inspect/command.h"

namespace hv::inspect {
namespace {

nlohmann::json describe(const RadarCouplet& c) {
  return {{"trackId", c.trackId},
          {"site", c.site},
          {"time", c.time ? nlohmann::json(c.time->time_since_epoch().count()) : nlohmann::json(nullptr)},
          {"lat", c.lat},
          {"lon", c.lon},
          {"rangeKm", c.rangeKm},
          {"azimuth", c.azimuth},
          {"elevation", c.elevation},
          {"inbound", c.inbound},
          {"outbound", c.outbound},
          {"gateLow", c.gateLow},
          {"gateHigh", c.gateHigh},
          {"gateKm", c.gateKm},
          {"gateAzimuthA", c.gateAzimuthA},
          {"gateAzimuthB", c.gateAzimuthB},
          {"gateRangeKm", c.gateRangeKm},
          {"diameterKm", c.diameterKm},
          {"baseM", c.baseM},
          {"topM", c.topM},
          {"tilts", c.tilts},
          {"unfolded", c.unfolded},
          {"strength", toString(c.strength)},
          {"trend", toString(c.trend)},
          {"previousDeltaV", c.previousDeltaV ? nlohmann::json(*c.previousDeltaV) : nlohmann::json(nullptr)}};
}

// A directory stands for its files in name order, as the feed numbers its chunks.
std::vector<std::filesystem::path> inputFiles(const std::vector<std::string>& args) {
  namespace fs = std::filesystem;
  std::vector<fs::path> out;
  for (const auto& arg : args) {
    std::error_code ec;
    if (!fs::is_directory(arg, ec)) {
      out.emplace_back(arg);
      continue;
    }
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(arg, ec)) {
      if (e.is_regular_file()) names.push_back(e.path());
    }
    std::sort(names.begin(), names.end());
    out.insert(out.end(), names.begin(), names.end());
  }
  return out;
}

// The volume header names the site; a chunk without one (a headerless I chunk) names it in its
// radials. The start chunk of a feed has a header but no radials.
std::string siteOf(const DecodedChunk& chunk) {
  if (chunk.header) {
    std::string site = chunk.header->site;
    site.erase(std::remove_if(site.begin(), site.end(), [](char c) { return c == ' ' || c == '\0'; }), site.end());
    if (!site.empty()) return site;
  }
  return chunk.radials.empty() ? std::string() : chunk.radials.front().site;
}

int runLevel2Couplets(const std::vector<std::string>& paths) {
  if (paths.empty()) {
    std::fprintf(stderr, "couplets: no input files\n");
    return 2;
  }
  std::unique_ptr<ShearStore> store;
  std::optional<UtcInstant> volumeStart;
  const std::vector<std::string> wanted{"VEL"};
  try {
    for (const auto& path : inputFiles(paths)) {
      std::ifstream in(path, std::ios::binary);
      std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      DecodedChunk chunk = decodeBody(inflateChunk(bytes), wanted);
      if (chunk.header) volumeStart = chunk.header->time;
      // Until a chunk names the site there is nothing to search: such chunks carry no radials.
      if (!store) {
        const std::string site = siteOf(chunk);
        if (site.empty()) continue;
        store = std::make_unique<ShearStore>(site);
      }
      store->ingest(chunk, volumeStart);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "couplets: %s\n", e.what());
    return 1;
  }
  nlohmann::json out = nlohmann::json::array();
  if (!store) {
    std::fprintf(stderr, "couplets: no radials in the input\n");
    return 1;
  }
  for (const auto& v : store->volumes()) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& c : v.couplets) list.push_back(describe(c));
    out.push_back({{"volume", v.time.time_since_epoch().count()}, {"couplets", list}});
  }
  std::printf("%s\n", out.dump(2).c_str());
  return 0;
}

const Registration kLevel2CoupletsCommand({"couplets", "PATH...", runLevel2Couplets});

}  // namespace
}  // namespace hv::inspect
