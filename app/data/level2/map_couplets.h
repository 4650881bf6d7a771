#pragma once
// The couplets the map shows: rotation found in our own Level II velocity data paired with the
// couplets of the backend's storm feed, kept only in or near a current storm cell of a fresh
// feed, with a key that survives refreshes and the texts of the couplet card. Pure functions.
#include <optional>
#include <string>
#include <vector>

#include "app/data/level2/radar_couplet.h"
#include "app/models/settings/settings_values.h"
#include "app/models/storms/storm_scan.h"

namespace hv {

struct HvCouplet {
  HvLatLng position;
  CoupletStrength strength = CoupletStrength::weak;
  std::optional<RadarCouplet> radar;
  std::optional<HvServerCouplet> server;
  std::optional<std::string> site;
  std::optional<std::int64_t> stormId;
  std::optional<HvStormCell> cell;

  // "r:<site>:<track id>" for our own couplets, else "s:<server couplet id>".
  std::string key() const;
};

inline constexpr double kCoupletMergeKm = 5;
inline constexpr double kCoupletMergeSeconds = 300;
inline constexpr double kCoupletCellKm = 3;
inline constexpr double kCoupletCellSeconds = 600;
inline constexpr double kCellFeedFreshSeconds = 900;

// Never strong on its own: alerted, or a rotational speed of 15 m/s, or a shear of 0.008, is moderate.
CoupletStrength serverCoupletStrength(const HvServerCouplet& c);
std::vector<HvCouplet> mergeCouplets(const std::vector<RadarCouplet>& radar, const std::vector<HvServerCouplet>& server,
                                     std::optional<HvTime> time);
bool cellFeedFresh(std::optional<HvTime> validTime, HvTime now);
std::vector<HvCouplet> gateCouplets(const std::vector<HvCouplet>& couplets, bool enabled,
                                    const std::vector<HvStormCell>& cells, std::optional<HvTime> validTime, HvTime now);
std::optional<HvStormCell> coupletCellFor(HvLatLng point, HvTime time, const std::vector<HvStormCell>& cells,
                                          std::optional<HvTime> fallbackTime);
// 0 inside, the km to the outline outside, infinity for an outline of fewer than 3 points.
double kmToCell(HvLatLng point, const HvStormCell& cell);

// The couplet card's texts; only metric units give metric texts.
std::string coupletTrendLabel(const RadarCouplet& couplet, HvUnitSystem units);
std::string coupletFromRadar(const RadarCouplet& couplet, HvUnitSystem units);
std::string coupletHeights(const RadarCouplet& couplet, HvUnitSystem units);
std::string coupletHeight(HvUnitSystem units, double metres);
std::string coupletDistance(HvUnitSystem units, double km);
std::string coupletSpeed(HvUnitSystem units, double metresPerSecond);

}  // namespace hv
