#pragma once
// Surface stations (or buoys) for the map's view: one load in flight, cancelled by the next; a
// view wider than 30 degrees either way is never asked for. UI thread only.
#include <optional>
#include <string>
#include <vector>

#include "app/data/api/api.h"
#include "app/models/weather/station.h"
#include "app/state/storms/storm_feed.h"

namespace hv {

class StationFeed : public OverlayFeedBase {
 public:
  static constexpr int kLimit = 400;
  static constexpr double kWidestDegrees = 30;
  StationFeed(HvApi& api, bool reportsSea) : api_(api), reportsSea_(reportsSea) {}

  void setEnabled(bool on);
  tk::Task<void> load(GeoBounds bounds, double zoom);
  void dispose() { disposeBase(); }

  bool reportsSea() const { return reportsSea_; }
  const std::vector<HvStation>& stations() const { return stations_; }
  bool failed() const { return failed_; }
  bool tooWide() const { return tooWide_; }
  const std::string& unit() const { return unit_; }
  const std::string& unitLabel() const { return unitLabel_; }
  const std::optional<std::string>& speedUnit() const { return speedUnit_; }
  bool airfieldsOnly() const { return airfieldsOnly_; }

 private:
  HvApi& api_;
  const bool reportsSea_;
  std::vector<HvStation> stations_;
  bool failed_ = false, tooWide_ = false, airfieldsOnly_ = false;
  std::string unit_ = "C", unitLabel_ = "°";
  std::optional<std::string> speedUnit_;
};

}  // namespace hv
