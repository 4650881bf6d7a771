#pragma once
// The made-up storm-cell feed and its lightning: cells that start at real hail reports (and one
// west of Chicago, over the replayed radar's echoes) and move with the devserver's clock.
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/devserver/http.h"
#include "tools/devserver/weather_products.h"
#include "toolkit/runtime/clock.h"

namespace hv::devserver {

struct StormCell {
  int id = 0;
  double lat = 0, lon = 0;  // where it is when the devserver starts
  double bearingDeg = 0, speedKmh = 0;
  double probTor = 0, probSevere = 0, probHail = 0, probWind = 0;
  bool couplet = false;
  std::string place;
  double coneFactor = 1.1;  // the cone's speed over the cell's own
  int answeredAs = 0;       // the id the feed gives it (0: `id`), another once it was renumbered
};

class StormFeed {
 public:
  StormFeed(Origin& api, Origin& control, tk::Clock& clock, const std::vector<LsrReport>& reports);

  // How old the feed claims to be (the stale cases of the application).
  void setFeedAge(std::chrono::seconds age) { feedAge_ = age; }
  std::chrono::seconds feedAge() const { return feedAge_; }
  const std::vector<StormCell>& cells() const { return cells_; }
  // -- Places screens: adds a cell moving north-east at 40 km/h that reaches (lat, lon), or the
  // edge of the circle of `radiusMi` around it, `minutes` after the feed's time; answers its id.
  // Its cone moves at its own speed, so the application's reach reads those minutes.
  int addCellOnTrackTo(double lat, double lon, int minutes, double radiusMi = 0);
  // The control row's form of it: "LAT,LON,MINUTES[,RADIUS_MI]"; false when it does not read.
  bool addCellOnTrackFrom(const std::string& value);

  // -- Map cards: a cell west of Chicago with a couplet inside it and a last hour of track
  // points at the ages given; answers its id. And a track route for a storm whose id holds "/",
  // "?" and "#", reached only when the id arrives as one encoded segment.
  struct CardTrackPoint {
    std::chrono::seconds age;
    std::optional<double> probTor, probSevere, probHail, probWind;
  };
  int addCardCell(double lat, double lon, std::vector<CardTrackPoint> track);
  static constexpr const char* kHostileStormId = "7/track?minutes=1#x";
  // A cell the feed answers under another id from now on, as a merge or split renumbers it; its
  // couplet keeps its own id. False when no cell has the id.
  bool renumberCell(int id, int newId);

  // -- Lightning screens: a flash of one's own at (lat, lon) and time t, energy in joules (none:
  // the row carries no energy); and the cells' own lightning turned off, so only placed flashes
  // answer.
  void placeFlash(double lat, double lon, tk::TimePoint t, std::optional<double> energy = std::nullopt);
  void setCellLightning(bool on) { cellLightning_ = on; }

  struct Sample {
    double lat, lon, probTor, probSevere, probHail, probWind;
  };
  // The cell at time t; none before the cell was first seen in its current run.
  Sample at(const StormCell& c, tk::TimePoint t) const;
  tk::TimePoint firstSeen(tk::TimePoint t) const;

 private:
  void active(const Request& r);
  void track(const Request& r, const StormCell& c);
  void flashes(const Request& r);
  nlohmann::json features(const StormCell& c, tk::TimePoint valid, int lead, int coupletLead, int trackMinutes,
                          double detailMinProbTor) const;

  tk::Clock& clock_;
  tk::TimePoint start_;
  std::chrono::seconds feedAge_{45};
  std::vector<StormCell> cells_;
  std::deque<StormCell> onTrack_;  // -- Places screens
  struct PlacedFlash {
    double lat, lon;
    tk::TimePoint t;
    std::optional<double> energy;
  };
  std::vector<PlacedFlash> placed_;  // -- Lightning screens
  bool cellLightning_ = true;
  // -- Map cards
  Origin& api_;
  std::deque<std::pair<StormCell, std::vector<CardTrackPoint>>> cardCells_;
  void cardTrack(const Request& r, const std::vector<CardTrackPoint>& track);
};

}  // namespace hv::devserver
