#pragma once
// Stand-ins until the live-feeds and radar-imagery work land the lightning, station, spotter,
// observation-field and satellite feeds; they keep the least of those feeds' interfaces that the
// radar console calls. Nothing is fetched: loads end at once and hold no data.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/models/geo.h"
#include "app/state/storms/storm_feed.h"

namespace hv {

struct HvStation {
  std::string id;
  HvLatLng point;
  std::optional<double> waterTemp, waveHeight;
  bool seaReport() const { return waterTemp || waveHeight; }
  friend bool operator==(const HvStation& a, const HvStation& b) { return a.id == b.id; }
};

struct HvSpotterPosition {
  std::string handle;
  HvLatLng point;
  friend bool operator==(const HvSpotterPosition& a, const HvSpotterPosition& b) { return a.handle == b.handle; }
};

class LightningFeed : public OverlayFeedBase {
 public:
  void setEnabled(bool on) { enabled_ = on; }
  void setBounds(GeoBounds box) { bounds_ = box; }
  std::optional<GeoBounds> bounds() const { return bounds_; }
  void dispose() { disposeBase(); }

 private:
  std::optional<GeoBounds> bounds_;
};

class StationFeed : public OverlayFeedBase {
 public:
  explicit StationFeed(HvApi&, bool sea = false) : sea_(sea) {}
  void setEnabled(bool on) {
    enabled_ = on;
    if (!on) stations_.clear();
  }
  tk::Task<void> load(GeoBounds, double /*zoom*/) { co_return; }
  void dispose() { disposeBase(); }
  bool sea() const { return sea_; }
  const std::vector<HvStation>& stations() const { return stations_; }
  bool holds(const HvStation& s) const {
    for (const auto& x : stations_) {
      if (x == s) return true;
    }
    return false;
  }
  bool failed() const { return false; }
  bool tooWide() const { return false; }
  bool airfieldsOnly() const { return false; }
  std::optional<std::string> speedUnit() const { return std::nullopt; }

 private:
  bool sea_;
  std::vector<HvStation> stations_;
};

class SpotterReportFeed : public OverlayFeedBase {
 public:
  explicit SpotterReportFeed(HvApi&) {}
  void setEnabled(bool on) { enabled_ = on; }
  tk::Task<void> load(GeoBounds) { co_return; }
  void dispose() { disposeBase(); }
};

class SpotterPositionFeed : public OverlayFeedBase {
 public:
  explicit SpotterPositionFeed(HvApi&) {}
  void setEnabled(bool on) { enabled_ = on; }
  tk::Task<void> load(GeoBounds) { co_return; }
  void dispose() { disposeBase(); }
};

class ObsFieldFeed : public OverlayFeedBase {
 public:
  explicit ObsFieldFeed(HvApi&) {}
  bool isOn(const std::string& kind) const { return kind == "wind" ? wind_ : on_.count(kind) > 0; }
  void setOn(const std::string& kind, bool on) {
    if (on) {
      on_.insert(kind);
    } else {
      on_.erase(kind);
    }
  }
  void setWindEnabled(bool on) { wind_ = on; }
  void setRainWindow(const std::string& window) {
    if (window == "rain_1h" || window == "rain_24h") rainWindow_ = window;
  }
  const std::string& rainWindow() const { return rainWindow_; }
  bool active() const { return wind_ || !on_.empty(); }
  tk::Task<void> load() { co_return; }
  tk::Task<void> refresh() { co_return; }
  void probe() {}
  // Before the manifest loads every kind counts as published.
  bool published(const std::string&) const { return true; }
  bool windGridLoaded() const { return false; }
  std::string windNote() const { return "Loading the wind map."; }
  bool windDown() const { return false; }
  std::string ageText() const { return ""; }
  std::optional<std::string> readerSpeedUnit() const { return std::nullopt; }
  void dispose() { disposeBase(); }

 private:
  std::set<std::string> on_;
  bool wind_ = false;
  std::string rainWindow_ = "rain_1h";
};

class SatelliteFeed : public OverlayFeedBase {
 public:
  SatelliteFeed() { enabled_ = true; }
  void setEnabled(bool on) { enabled_ = on; }
  tk::Task<void> load() { co_return; }
  tk::Task<void> refresh() { co_return; }
  void dispose() { disposeBase(); }
};

}  // namespace hv
