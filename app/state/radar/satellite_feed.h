#pragma once
// The satellite layer's feed: the newest frame and the frames on offer, fetched at most every
// 300 s while the layer is on, and the frame the map draws, which follows the radar replay time.
// UI thread only.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/models/radar/satellite_frames.h"
#include "app/state/storms/storm_feed.h"
#include "toolkit/runtime/cancel_token.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/task.h"

namespace hv {

// GET <base>/frames.json with its own client (10 s to connect, 10 s to receive); none on any
// failure, the cancel included.
tk::Task<std::optional<SatelliteFrames>> fetchSatelliteFrames(std::string base, tk::Clock& clock,
                                                               tk::CancelToken token);

class SatelliteFeed : public OverlayFeedBase {
 public:
  static constexpr tk::Duration kDueEvery = std::chrono::seconds(300);

  explicit SatelliteFeed(std::string base, tk::Clock& clock = tk::Clock::system());

  void setEnabled(bool on);
  tk::Task<void> load();
  tk::Task<void> refresh();
  bool due() const;
  void setReplayAt(std::optional<tk::TimePoint> at);
  void dispose() { disposeBase(); }

  std::optional<std::string> frame() const;
  bool hasDetail() const;
  std::map<std::string, std::string> urlOptions() const { return {{"t", frame().value_or("")}}; }
  std::string note() const;

  const std::optional<std::string>& latest() const { return latest_; }
  const std::vector<std::string>& frames() const { return frames_; }
  const std::optional<tk::TimePoint>& replayAt() const { return replayAt_; }
  // How often the console handed a replay time on, equal ones included.
  int replayHandOvers() const { return replayHandOvers_; }
  const std::string& satellite() const { return satellite_; }
  int maxZoom() const { return maxZoom_; }
  const std::set<std::string>& detailFrames() const { return detailFrames_; }
  int detailMinZoom() const { return detailMinZoom_; }
  int detailMaxZoom() const { return detailMaxZoom_; }
  int lightsMaxZoom() const { return lightsMaxZoom_; }
  bool lights() const { return lights_; }
  bool failed() const { return failed_; }
  const std::optional<tk::TimePoint>& loadedAt() const { return loadedAt_; }
  const std::string& base() const { return base_; }

 private:
  std::string base_;
  tk::Clock& clock_;
  std::optional<std::string> latest_;
  std::vector<std::string> frames_;
  std::optional<tk::TimePoint> replayAt_;
  int replayHandOvers_ = 0;
  std::string satellite_ = SatelliteFrames::kDefaultSatellite;
  int maxZoom_ = SatelliteFrames::kMaxZoom;
  std::set<std::string> detailFrames_;
  int detailMinZoom_ = SatelliteFrames::kDetailMinZoom;
  int detailMaxZoom_ = SatelliteFrames::kDetailMaxZoom;
  int lightsMaxZoom_ = SatelliteFrames::kLightsMaxZoom;
  bool lights_ = false;
  bool failed_ = false;
  std::optional<tk::TimePoint> loadedAt_;
};

}  // namespace hv
