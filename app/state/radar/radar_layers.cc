// Layer switches, the choices that go with them, and the status texts of the wind and places
// panes.
#include <algorithm>

#include "app/data/places/saved_locations.h"
#include "app/state/radar/radar_console.h"

namespace hv {

void RadarConsole::loadForView(auto& feed) {
  if (!viewBounds_) return;
  if constexpr (requires { feed.load(*viewBounds_, zoom_); }) {
    detach(feed.load(*viewBounds_, zoom_), "map feed load");
  } else {
    detach(feed.load(*viewBounds_), "map feed load");
  }
}

std::vector<std::string> RadarConsole::layersOn() const {
  const bool on[] = {radarOn_,
                     polygonsOn_,
                     lightningWanted_,
                     stations_.enabled(),
                     buoys_.enabled(),
                     storms_.enabled(),
                     outlooks_.enabled(),
                     spotterReports_.enabled(),
                     lsr_.enabled(),
                     spotterPositions_.enabled(),
                     radarSitesOn_,
                     placesOn_,
                     satellite_.enabled(),
                     obsFields_.isOn("temperature"),
                     obsFields_.isOn("rainfall"),
                     obsFields_.isOn("gust"),
                     obsFields_.isOn("pressure"),
                     obsFields_.isOn("wind")};
  std::vector<std::string> out;
  for (std::size_t i = 0; i < layerKeys().size(); ++i) {
    if (on[i]) out.push_back(layerKeys()[i]);
  }
  return out;
}

void RadarConsole::saveLayers() { memory_.saveLayers(layersOn()); }

void RadarConsole::syncWindStations() {
  const bool wish = barbsFromStations() && !stations_.enabled();
  if (wish == windStations_.enabled()) return;
  windStations_.setEnabled(wish);
  if (wish) loadForView(windStations_);
}

void RadarConsole::toggleRadar() {
  // Product and site choice come with the radar imagery; the switch itself is remembered here.
  radarOn_ = !radarOn_;
  saveLayers();
  notifyListeners();
}

void RadarConsole::toggleRadarSites() {
  radarSitesOn_ = !radarSitesOn_;
  saveLayers();
  notifyListeners();
}

void RadarConsole::toggleBorders() {
  polygonsOn_ = !polygonsOn_;
  if (!polygonsOn_) {
    hoveredAlertId_.reset();
    detailOpen_ = false;
    notifyListeners();  // the detail closes
  }
  saveLayers();
  notifyListeners();
}

void RadarConsole::toggleLightning() {
  lightningWanted_ = !lightningWanted_;
  lightningFeed_.setEnabled(lightningWanted_ && !paused_);
  saveLayers();
  notifyListeners();
}

void RadarConsole::toggleStations() {
  stations_.setEnabled(!stations_.enabled());
  if (stations_.enabled()) {
    loadForView(stations_);
  } else if (selectedStation_ && !selectedStation_->seaReport()) {
    selectedStation_.reset();
  }
  syncWindStations();
  saveLayers();
  notifyListeners();
}

void RadarConsole::toggleBuoys() {
  buoys_.setEnabled(!buoys_.enabled());
  if (buoys_.enabled()) {
    loadForView(buoys_);
  } else if (selectedStation_ && selectedStation_->seaReport()) {
    selectedStation_.reset();
  }
  saveLayers();
  notifyListeners();
}

void RadarConsole::toggleStorms() {
  storms_.setEnabled(!storms_.enabled());
  if (storms_.enabled()) {
    listSource_ = ListSource::cells;
    loadForView(storms_);
  } else {
    listSource_ = ListSource::hazards;
    selectedStormId_.reset();
  }
  saveLayers();
  notifyListeners();
}

void RadarConsole::toggleOutlook() {
  outlooks_.setEnabled(!outlooks_.enabled());
  if (outlooks_.enabled()) detach(outlooks_.load(), "outlook load");
  saveLayers();
  notifyListeners();
}

void RadarConsole::toggleSpotterReports() {
  spotterReports_.setEnabled(!spotterReports_.enabled());
  if (spotterReports_.enabled()) {
    loadForView(spotterReports_);
  } else {
    selectedReportRef_.reset();
  }
  saveLayers();
  notifyListeners();
}

void RadarConsole::toggleLsr() {
  lsr_.setEnabled(!lsr_.enabled());
  if (lsr_.enabled()) {
    loadForView(lsr_);
  } else {
    selectedLsrId_.reset();
    selectedSpotter_.reset();
  }
  saveLayers();
  notifyListeners();
}

void RadarConsole::toggleSpotterPositions() {
  spotterPositions_.setEnabled(!spotterPositions_.enabled());
  if (spotterPositions_.enabled()) {
    loadForView(spotterPositions_);
  } else {
    selectedSpotter_.reset();
  }
  saveLayers();
  notifyListeners();
}

void RadarConsole::togglePlaces() {
  placesOn_ = !placesOn_;
  saveLayers();
  notifyListeners();
}

void RadarConsole::toggleSatellite() {
  satellite_.setEnabled(!satellite_.enabled());
  if (satellite_.enabled()) detach(satellite_.load(), "satellite load");
  saveLayers();
  notifyListeners();
}

void RadarConsole::toggleField(const char* kind) {
  const bool on = !obsFields_.isOn(kind);
  obsFields_.setOn(kind, on);
  if (on) detach(obsFields_.load(), "observation fields load");
  saveLayers();
  notifyListeners();
}

void RadarConsole::toggleWind() {
  const bool on = !obsFields_.isOn("wind");
  obsFields_.setWindEnabled(on);
  if (on) detach(obsFields_.load(), "observation fields load");
  syncWindStations();
  saveLayers();
  notifyListeners();
}

void RadarConsole::setOutlook(const std::string& product) {
  if (product == outlooks_.product() && outlooks_.enabled()) return;
  outlooks_.setProduct(product);
  outlooks_.setEnabled(true);
  memory_.saveOutlook(product);
  detach(outlooks_.load(), "outlook load");
  saveLayers();
  notifyListeners();
}

void RadarConsole::setRainWindow(const std::string& window) {
  obsFields_.setRainWindow(window);
  if (!obsFields_.isOn("rainfall")) {
    obsFields_.setOn("rainfall", true);
    detach(obsFields_.load(), "observation fields load");
    saveLayers();
  }
  memory_.saveRainWindow(obsFields_.rainWindow());
  notifyListeners();
}

void RadarConsole::setWindStyle(WindStyle style) {
  windStyle_ = style;
  setBarbSource(barbSource_);
}

void RadarConsole::setBarbSource(BarbSource source) {
  barbSource_ = source;
  if (!obsFields_.isOn("wind")) {
    obsFields_.setWindEnabled(true);
    detach(obsFields_.load(), "observation fields load");
    saveLayers();
  }
  syncWindStations();
  memory_.saveWind(windStyle_, barbSource_);
  notifyListeners();
}

void RadarConsole::setStormLead(int minutes) {
  if (minutes == storms_.lead()) return;
  storms_.setLead(minutes);
  loadForView(storms_);
}

std::vector<SavedLocation> RadarConsole::savedPlaces() const {
  std::vector<SavedLocation> out;
  if (!savedLocations_) return out;
  for (const auto& p : savedLocations_->items()) {
    if (p.id != SavedLocation::deviceId) out.push_back(p);
  }
  return out;
}

std::string RadarConsole::placesNote() const {
  if (!placesOn_) return "The places you have saved, each drawn as a pin with its name.";
  const auto n = savedPlaces().size();
  if (n == 0) return "No places saved yet. Add one on the Places screen.";
  return std::to_string(n) + " saved place" + (n == 1 ? "" : "s") + " on the map.";
}

std::string RadarConsole::windStatus() {
  if (!windOn() || windStyle_ == WindStyle::flow) return obsFields_.windNote();
  if (barbSource_ == BarbSource::grid) {
    if (!obsFields_.windGridLoaded()) return obsFields_.windNote() + " Barbs are in knots.";
    return "Barbs from the wind grid, " + obsFields_.ageText() + ". Barbs are in knots.";
  }
  auto& feed = barbStationFeed();
  // Until the barb lattice lands, every station of the page counts as one barb point.
  return stationBarbsStatus({.tooWide = feed.tooWide(), .failed = feed.failed(),
                             .stations = static_cast<long long>(feed.stations().size()),
                             .speedUnit = feed.speedUnit().has_value(),
                             .barbPoints = static_cast<long long>(feed.stations().size()),
                             .airfieldsOnly = feed.airfieldsOnly()});
}

bool RadarConsole::windStatusDown() {
  if (barbsFromStations()) {
    auto& feed = barbStationFeed();
    return feed.tooWide() || feed.failed() || (!feed.stations().empty() && !feed.speedUnit());
  }
  return obsFields_.windDown();
}

}  // namespace hv
