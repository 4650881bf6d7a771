#pragma once
// The map's feeds of other spotters' reports and shared positions for the view. Each holds one
// cancel token for its load in flight; a reply is used only while its load is current and the
// feed on and alive. UI thread only.
#include <optional>
#include <string>
#include <vector>

#include "app/data/api/api.h"
#include "app/models/spotter/map_spotter.h"
#include "app/state/storms/storm_feed.h"

namespace hv {

class SpotterReportFeed : public OverlayFeedBase {
 public:
  static constexpr std::size_t kDrawn = 300;
  explicit SpotterReportFeed(HvApi& api) : api_(api) {}

  void setEnabled(bool on);
  tk::Task<void> load(GeoBounds bounds);
  void dispose() { disposeBase(); }

  const std::vector<HvSpotterReport>& reports() const { return reports_; }
  std::vector<HvSpotterReport> drawn() const;
  const HvSpotterReport* byRef(const std::optional<std::string>& ref) const;

 private:
  HvApi& api_;
  std::vector<HvSpotterReport> reports_;
};

class SpotterPositionFeed : public OverlayFeedBase {
 public:
  static constexpr std::size_t kDrawn = 500;
  explicit SpotterPositionFeed(HvApi& api) : api_(api) {}

  void setEnabled(bool on);
  tk::Task<void> load(GeoBounds bounds);
  void dispose() { disposeBase(); }

  bool unreachable() const { return unreachable_; }
  const std::vector<HvSpotterPosition>& positions() const { return positions_; }
  std::vector<HvSpotterPosition> drawn() const;
  std::string note() const;

 private:
  HvApi& api_;
  bool unreachable_ = false;
  std::vector<HvSpotterPosition> positions_;
};

}  // namespace hv
