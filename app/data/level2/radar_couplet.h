#pragma once
// Rotation couplets as they travel from a decode worker to the UI thread: flat lists of plain
// values (integers, reals, texts, booleans, null), strictly checked when read back.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/data/level2/chunk.h"

namespace hv {

enum class CoupletStrength { weak = 0, moderate = 1, strong = 2 };
enum class CoupletTrend { fresh = 0, strengthening = 1, steady = 2, weakening = 3 };
std::string_view toString(CoupletStrength s);
std::string_view toString(CoupletTrend t);

struct RadarCouplet {
  int trackId = 0;
  std::string site;
  std::optional<UtcInstant> time;
  double lat = 0, lon = 0, rangeKm = 0, azimuth = 0, elevation = 0;
  double inbound = 0, outbound = 0, gateLow = 0, gateHigh = 0, gateKm = 0;
  double gateAzimuthA = 0, gateAzimuthB = 0, gateRangeKm = 0, diameterKm = 0;
  double baseM = 0, topM = 0;
  int tilts = 0;
  bool unfolded = false;
  CoupletStrength strength = CoupletStrength::weak;
  CoupletTrend trend = CoupletTrend::fresh;
  std::optional<double> previousDeltaV;

  double deltaV() const { return outbound - inbound; }
  double gateToGate() const { return gateHigh - gateLow; }

  nlohmann::json encode() const;
  // Strict: throws std::invalid_argument for a missing item, a wrong type or an index out of
  // range.
  static RadarCouplet decode(const nlohmann::json& list);
};

struct CoupletVolume {
  UtcInstant time;
  std::vector<RadarCouplet> couplets;

  nlohmann::json encode() const;
  static CoupletVolume decode(const nlohmann::json& list);
};

}  // namespace hv
