#pragma once
// A stand-in until the radar-imagery work lands the satellite feed; it keeps the least of that
// feed's interface that the radar console calls. Nothing is fetched: loads end at once.
#include "app/state/storms/storm_feed.h"

namespace hv {

class SatelliteFeed : public OverlayFeedBase {
 public:
  SatelliteFeed() { enabled_ = true; }
  void setEnabled(bool on) { enabled_ = on; }
  tk::Task<void> load() { co_return; }
  tk::Task<void> refresh() { co_return; }
  void dispose() { disposeBase(); }
  // The radar replay time handed on by the console's replay clock; kept so the hand-overs show.
  void setReplayAt(std::optional<tk::TimePoint> at) {
    replayAt = at;
    ++replayHandOvers;
  }
  std::optional<tk::TimePoint> replayAt;
  int replayHandOvers = 0;
};

}  // namespace hv
