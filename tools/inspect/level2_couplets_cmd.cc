// `couplets`: runs the rotation search over real Level II files (whole volumes or chunks, in
// order) and prints the couplets it found, per volume, as JSON.
#include <cstdio>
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
          {"diameterKm", c.diameterKm},
          {"baseM", c.baseM},
          {"topM", c.topM},
          {"tilts", c.tilts},
          {"unfolded", c.unfolded},
          {"strength", toString(c.strength)},
          {"trend", toString(c.trend)}};
}

int run(const std::vector<std::string>& paths) {
  if (paths.empty()) {
    std::fprintf(stderr, "couplets: no input files\n");
    return 2;
  }
  std::unique_ptr<ShearStore> store;
  std::optional<UtcInstant> volumeStart;
  const std::vector<std::string> wanted{"VEL"};
  try {
    for (const auto& path : paths) {
      std::ifstream in(path, std::ios::binary);
      std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      DecodedChunk chunk = decodeBody(inflateChunk(bytes), wanted);
      if (chunk.header) volumeStart = chunk.header->time;
      if (!store) store = std::make_unique<ShearStore>(chunk.radials.empty() ? "" : chunk.radials.front().site);
      store->ingest(chunk, volumeStart);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "couplets: %s\n", e.what());
    return 1;
  }
  nlohmann::json out = nlohmann::json::array();
  for (const auto& v : store->volumes()) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& c : v.couplets) list.push_back(describe(c));
    out.push_back({{"volume", v.time.time_since_epoch().count()}, {"couplets", list}});
  }
  std::printf("%s\n", out.dump(2).c_str());
  return 0;
}

const Registration registration({"couplets", "PATH...", run});

}  // namespace
}  // namespace hv::inspect
